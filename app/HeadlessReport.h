#pragma once

#include "workflow/MessageSeam.h"
#include "workflow/UnitSummary.h"
#include "workflow/UpdatePhase.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

// How a headless run tells what happens: a live line per phase for a person
// at a terminal, a few plain lines for a log, one JSON object a line for a
// script, or every change of the window for whoever is chasing a fault.
enum class HeadlessFormat { Terminal, Lines, Json, Verbose };

enum class HeadlessOutcome { ProgramOk, Refused, Failed, TimedOut, NotAccessible };

// Writes the events of one headless update in the chosen format. It knows
// nothing about the window: whoever runs the update feeds it the events.
class HeadlessReport {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    HeadlessReport(HeadlessFormat format, std::FILE* out, Clock clock = nullptr);

    void UnitFound(const UnitSummary& unit);
    void PhaseStarted(UpdatePhase phase, int totalBlocks);
    // Blocks done of the current phase's total.
    void Progress(int done);
    void Message(MessageKind kind, const std::string& text);
    // A change of the window's panels, step text or bar, as a verbose line.
    void Detail(const std::string& line);
    void Finished(HeadlessOutcome outcome, int exitCode);

    HeadlessFormat Format() const { return format_; }

  private:
    void WriteLine(const std::string& line);
    void DrawLiveLine();
    void EndLiveLine();
    std::string TimeLeft() const;
    std::string ElapsedSeconds() const;  // "12.345"

    HeadlessFormat format_;
    std::FILE* out_;
    Clock clock_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point phaseStart_;
    std::optional<UpdatePhase> phase_;
    int total_ = 0;
    int done_ = 0;
    int reportedStep_ = 0;  // tenths (Lines) or percent (Json) already written
    bool liveLineOpen_ = false;
};
