#pragma once

#include "sim/BootBlock.h"
#include "sim/DspMemory.h"
#include "sim/McuFlash.h"
#include "sim/ParameterBlock.h"
#include "sim/UnitClock.h"
#include "sim/UnitOptions.h"
#include "sim/UnitPort.h"
#include "sim/UnitState.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct RunCommand;

// The KESTRA unit, independent of how it is connected: output reports in,
// input reports and bus appearances out, time from a UnitClock. Every call,
// from outside and from its own timers, must come on the clock's context.
//
// Run mode answers each framed command once. Update mode is the boot loader:
// it answers each step block after a processing time and then repeats its
// latest reply every poll interval until the next block's reply replaces it.
// Restarts (into the boot loader, or out of it after Reset) leave the bus and
// come back as a new device after the re-enumeration delay.
class UnitCore {
  public:
    using LineSink = std::function<void(const std::string& line)>;

    // options must be valid (ValidateOptions).
    UnitCore(UnitOptions options, UnitClock& clock, UnitPort& port);

    ~UnitCore() = default;
    UnitCore(const UnitCore&) = delete;
    UnitCore& operator=(const UnitCore&) = delete;

    // Shows up on the bus in the starting mode.
    bool PowerOn(std::string* error);
    // Leaves the bus; nothing scheduled runs any more.
    void PowerOff();

    // One output report as the host wrote it: report ID first.
    void OnOutputReport(const std::uint8_t* data, std::size_t size);

    UnitState State() const;
    // Each log entry and bus event as a line of text, as it happens.
    void SetLineSink(LineSink sink) { sink_ = std::move(sink); }

  private:
    using Duration = UnitClock::Duration;

    // Run mode (UnitCoreRun.cpp).
    void HandleRunReport(UnitLogEntry& entry, const std::uint8_t* report);
    std::string AnswerRunCommand(const RunCommand& command);
    void SendRunReply(std::uint8_t code, const std::vector<std::uint8_t>& payload);

    // Update mode (UnitCoreBoot.cpp).
    void HandleBootBlock(UnitLogEntry& entry, const BootReport& block);
    std::string ApplyBootBlock(const BootReport& block, BootReport* reply);
    Duration ProcessingTime(std::uint8_t command) const;
    void ScheduleBootReply(const BootReport& reply, Duration processing);
    void PublishBootReply(std::uint64_t epoch, const BootReport& reply);
    void StreamTick(std::uint64_t epoch, std::uint64_t replyId);
    void StopStreaming();

    // Bus presence.
    bool Join(UnitMode mode, std::string* error);
    void Leave();
    // Leaves after the leave delay; with a next mode, shows up again in it
    // after the re-enumeration delay.
    void Restart(std::optional<UnitMode> next);

    void Send(const std::uint8_t* report, std::size_t size);
    void Emit(const std::string& line);

    UnitOptions options_;
    UnitClock& clock_;
    UnitPort& port_;
    const ParameterBlock parameters_;
    const std::uint32_t scrambleWord_;
    LineSink sink_;

    UnitMode mode_;
    bool onBus_ = false;
    bool restarting_ = false;
    bool silent_ = false;
    // Bumped whenever the unit leaves the bus: scheduled calls of an older
    // epoch do nothing.
    std::uint64_t epoch_ = 0;
    std::uint64_t instance_ = 0;
    std::size_t attachments_ = 0;
    std::size_t commands_ = 0;
    std::size_t bootBlocks_ = 0;  // in the current update-mode attachment
    std::size_t reportsSent_ = 0;

    std::string description_;
    bool applicationValid_;
    bool runsUpdatedFirmware_ = false;
    McuFlash flash_;
    DspMemory dsp_;

    std::optional<BootReport> latestReply_;
    std::uint64_t replyId_ = 0;
    Duration bootBusyUntil_{0};

    // The most recent entries; a unit left running for days keeps its memory.
    static constexpr std::size_t kLogCapacity = 100000;
    std::deque<UnitLogEntry> log_;
};
