#pragma once

#include "HeadlessReport.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

class QTimer;
class UpdaterWindow;
class WindowThreadHandOff;

// Runs the window's workflow with nobody at the screen: presses Start as
// soon as it can be pressed, feeds what happens (the unit, the phases and
// their progress, every message box, answered with OK) to a HeadlessReport,
// and ends the event loop with the run's result:
// 0 after " Program OK !! " and its closing command went out, 1 when the
// unit was refused or a step failed, 3 when nothing happened for the wait,
// 4 when a unit is there but cannot be used (no permission, an unreadable
// descriptor, or still in use by another updater when the wait is over).
class HeadlessDriver : public QObject {
    Q_OBJECT
  public:
    static constexpr int kSucceeded = 0;
    static constexpr int kFailed = 1;
    static constexpr int kTimedOut = 3;
    static constexpr int kNotAccessible = 4;

    HeadlessDriver(UpdaterWindow& window, std::chrono::seconds wait, HeadlessReport& report);
    ~HeadlessDriver() override;
    Q_DISABLE_COPY_MOVE(HeadlessDriver)

    // Any thread: one traffic line as it is written or read. The closing
    // command after " Program OK !! " ends the run.
    void OnTrafficLine(const std::string& line);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Detail(const QString& line);
    void NoteChange();
    void PressStartWhenEnabled();
    void Finish(int code);
    void CheckProgress();

    UpdaterWindow& window_;
    WindowThreadHandOff& handOff_;
    std::chrono::seconds wait_;
    HeadlessReport& report_;
    QObject* const startButton_;  // watched for EnabledChange; only compared
    QTimer* watchdog_ = nullptr;
    std::chrono::steady_clock::time_point lastChange_;
    bool pressed_ = false;
    bool unitSeen_ = false;
    bool refused_ = false;
    bool unitInUse_ = false;
    bool finished_ = false;
    std::atomic<bool> programOk_{false};
    std::atomic<bool> closingSent_{false};
};
