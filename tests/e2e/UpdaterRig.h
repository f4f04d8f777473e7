#pragma once

#include "diagnostics/ImageDumpDialog.h"
#include "diagnostics/TrafficLogWindow.h"
#include "sim/UnitOptions.h"
#include "sim/VirtualUnit.h"
#include "support/TempDir.h"
#include "threading/WindowThreadHandOff.h"
#include "workflow/MessageSeam.h"
#include "workflow/UpdaterWindow.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// The updater as the windowed program runs it (the three windows, created in
// the program's order, the main one shown on the offscreen platform), with
// devices from a private bus that a virtual unit is attached to. Message boxes
// are answered OK and recorded; everything the user would see and every
// traffic line is recorded too. All of it runs on the test's thread, which is
// the window's thread; the test moves things on by pumping the event loop.
class UpdaterRig {
  public:
    using Clock = std::chrono::steady_clock;

    struct Message {
        MessageKind kind;
        std::string text;
    };
    struct TimedText {
        Clock::time_point at;
        QString text;
    };

    explicit UpdaterRig(UnitOptions options);
    ~UpdaterRig();
    UpdaterRig(const UpdaterRig&) = delete;
    UpdaterRig& operator=(const UpdaterRig&) = delete;

    // Attaches the unit and creates the device controller; false with the
    // reason when the unit cannot show up.
    bool Start(std::string* error);

    // Runs the window's event loop until cond holds or the time-out passes;
    // returns cond's last value.
    bool PumpUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout);
    // Runs the event loop for this long, for checks that something does not happen.
    void PumpFor(std::chrono::milliseconds duration);

    // Waits for the Start button to become usable and presses it.
    bool PressStart(std::chrono::milliseconds timeout);
    // Waits for the first update-ending event.
    bool WaitForOutcome(std::chrono::milliseconds timeout);

    UpdaterWindow& Window() { return *updater_; }
    VirtualUnit& Unit() { return *unit_; }

    // Copies, so a test may hold them while the rig goes on.
    std::vector<std::string> TrafficLines() const;
    bool TrafficContains(const std::string& line) const;
    const std::vector<Message>& Messages() const { return messages_; }
    const std::vector<UpdaterWindow::Outcome>& Outcomes() const { return outcomes_; }
    const std::vector<TimedText>& SimpleTexts() const { return simpleTexts_; }
    const std::vector<QString>& PanelTexts(int panel) const { return panelTexts_[panel]; }
    bool SimpleTextSeen(const QString& text) const;
    // The time the simple text first read text; Clock::time_point{} if never.
    Clock::time_point SimpleTextTime(const QString& text) const;
    Clock::time_point StartPressedAt() const { return startPressedAt_; }

    // What the window looked like each time resetDisconnectTimer_ ran out, just
    // after its handler: whether a link was still held, and panel 1.
    struct WaitDisconnectSnapshot {
        bool linkHeld;
        QString panel1;
    };
    const std::vector<WaitDisconnectSnapshot>& WaitDisconnectSnapshots() const {
        return waitDisconnect_;
    }

  private:
    void Record();

    TempDir busDir_{"e2e"};
    std::unique_ptr<VirtualUnit> unit_;
    WindowThreadHandOff handOff_;
    std::unique_ptr<UpdaterWindow> updater_;
    std::unique_ptr<TrafficLogWindow> trafficLogWindow_;
    std::unique_ptr<ImageDumpDialog> imageDumpDialog_;

    // The traffic sink runs on the link's worker and the window's thread.
    mutable std::mutex trafficMutex_;
    std::vector<std::string> traffic_;

    // Window's thread only.
    std::vector<Message> messages_;
    std::vector<UpdaterWindow::Outcome> outcomes_;
    std::vector<TimedText> simpleTexts_;
    std::vector<QString> panelTexts_[2];
    std::vector<WaitDisconnectSnapshot> waitDisconnect_;
    Clock::time_point startPressedAt_{};
};

// "error: ISP Start Error !!; info: ..." for failure messages.
std::string DescribeMessages(const std::vector<UpdaterRig::Message>& messages);
