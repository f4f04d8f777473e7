/*
 * Attaches to an UpdaterWindow and turns its signals and observer callbacks into HeadlessReport
 * events. It clicks Start once the button is enabled. Every reported change restamps lastChange_,
 * and a 250 ms watchdog compares that stamp with the wait to end a stalled run. Success needs the
 * window's ProgramOk outcome and the closing command in the traffic, in either order; whichever
 * comes second calls Finish. Finish acts at most once: it tells the report and leaves the event
 * loop with the exit code.
 */
#include "HeadlessDriver.h"

#include "hid/HidUnavailableDevice.h"
#include "protocol/CommandCodes.h"
#include "protocol/FrameCodec.h"
#include "protocol/InputReport.h"
#include "protocol/TrafficLine.h"
#include "threading/WindowThreadHandOff.h"
#include "workflow/StatusBar.h"
#include "workflow/UpdaterWindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace {
// The traffic line of the command that closes a finished update.
const std::string& ClosingCommandLine() {
    // Built on first use; initialising a function-local static is thread-safe, which matters
    // because OnTrafficLine calls this from the link's thread.
    static const std::string line =
        TrafficLine(TrafficDirection::Write, kOutputReportId,
                    BuildFrame(MakeCommand(kUnitAddress, kCodeDone), frame::kFramed));
    return line;
}
}  // namespace

HeadlessDriver::HeadlessDriver(UpdaterWindow& window, std::chrono::seconds wait,
                               HeadlessReport& report)
    : QObject(&window),
      window_(window),
      handOff_(window.HandOff()),
      wait_(wait),
      report_(report),
      startButton_(window.startButton_),
      lastChange_(std::chrono::steady_clock::now()) {
    StatusBar& bar = window_.Status();
    connect(&bar, &StatusBar::PanelTextChanged, this, [this](int panel, const QString& text) {
        Detail(QStringLiteral("panel%1: %2").arg(panel).arg(text));
    });
    connect(&bar, &StatusBar::SimpleTextChanged, this,
            [this](const QString& text) { Detail(QStringLiteral("status: ") + text); });
    // Fires for every value, including the reset at a phase's start; HeadlessReport ignores values
    // that do not advance.
    connect(window_.progressBar_, &QProgressBar::valueChanged, this, [this](int value) {
        Detail(QStringLiteral("progress: %1").arg(value));
        report_.Progress(value);
    });
    connect(&window_, &UpdaterWindow::UnitFound, this, [this](const UnitSummary& unit) {
        NoteChange();
        unitSeen_ = true;
        report_.UnitFound(unit);
    });
    connect(&window_, &UpdaterWindow::PhaseStarted, this, [this](UpdatePhase phase, int total) {
        NoteChange();
        report_.PhaseStarted(phase, total);
    });

    window_.SetMessagePresenter([this](MessageKind kind, const std::string& text) {
        NoteChange();
        report_.Message(kind, text);
    });
    window_.SetOutcomeObserver([this](UpdaterWindow::Outcome outcome) {
        // ProgramOk alone does not end the run. If the closing command was already seen, the run
        // ends here; otherwise OnTrafficLine ends it when the command appears.
        if (outcome == UpdaterWindow::Outcome::ProgramOk) {
            programOk_ = true;
            if (closingSent_) Finish(kSucceeded);
        } else {
            // Every other outcome ends with 1; refused_ only chooses whether the report says
            // Refused or Failed.
            refused_ = outcome == UpdaterWindow::Outcome::UnitRefused;
            Finish(kFailed);
        }
    });

    window_.SetAccessProblemObserver([this](const std::vector<HidUnavailableDevice>& problems) {
        // The message itself has been printed by the window. A unit held by
        // another updater may come free; one the user may not open will not
        // until the user acts.
        unitInUse_ = false;
        // unitInUse_ reflects only the latest list. Any other reason ends the run with 4, but only
        // while no unit has been found.
        for (const HidUnavailableDevice& entry : problems) {
            if (entry.reason == HidUnavailableReason::InUse) {
                unitInUse_ = true;
            } else if (!unitSeen_) {
                Finish(kNotAccessible);
                return;
            }
        }
    });

    startButton_->installEventFilter(this);
    watchdog_ = new QTimer(this);
    watchdog_->setInterval(250);
    connect(watchdog_, &QTimer::timeout, this, &HeadlessDriver::CheckProgress);
    watchdog_->start();
    // Queued so the first try happens inside the running event loop; after that, the event filter
    // retries on each enable change.
    QTimer::singleShot(0, this, &HeadlessDriver::PressStartWhenEnabled);
}

HeadlessDriver::~HeadlessDriver() { handOff_.Abandon(this); }

void HeadlessDriver::OnTrafficLine(const std::string& line) {
    // Called on the link's worker or the window's thread, under the traffic
    // log's lock: only note it and let the window's thread act.
    if (line.rfind(ClosingCommandLine(), 0) != 0) return;
    // Both flags are atomic because this runs off the window's thread. programOk_ is read inside
    // the posted task on the window's thread, so an outcome that arrives in between is still seen.
    closingSent_ = true;
    handOff_.Post(this, [this] {
        if (programOk_) Finish(kSucceeded);
    });
}

bool HeadlessDriver::eventFilter(QObject* watched, QEvent* event) {
    // Compared with the pointer taken at construction: the button still
    // sends events while the window's destructor deletes it, when the window
    // is no longer a UpdaterWindow whose members could be read.
    if (watched == startButton_ && event->type() == QEvent::EnabledChange) {
        // Pressed once the change has been handled, not inside it.
        QTimer::singleShot(0, this, &HeadlessDriver::PressStartWhenEnabled);
    }
    return QObject::eventFilter(watched, event);
}

void HeadlessDriver::PressStartWhenEnabled() {
    // pressed_ makes Start get clicked at most once, however often the button is enabled again.
    if (pressed_ || finished_ || !window_.startButton_->isEnabled()) return;
    pressed_ = true;
    Detail("press: Start Program");
    window_.startButton_->click();
}

void HeadlessDriver::NoteChange() { lastChange_ = std::chrono::steady_clock::now(); }

void HeadlessDriver::Detail(const QString& line) {
    NoteChange();
    report_.Detail(line.toStdString());
}

void HeadlessDriver::CheckProgress() {
    // Example: with a 30 s wait and the last change at 10 s, the check at 40.1 s ends the run; any
    // detail line in between restarts the count.
    if (finished_ || std::chrono::steady_clock::now() - lastChange_ < wait_) return;
    // A unit held by another updater for the whole wait ends as 4, not as the timeout 3.
    if (!unitSeen_ && unitInUse_) {
        report_.Message(MessageKind::Error,
                        QStringLiteral("the unit stayed in use by another updater for %1 s")
                            .arg(wait_.count())
                            .toStdString());
        Finish(kNotAccessible);
        return;
    }
    report_.Message(MessageKind::Error, QStringLiteral("%1 for %2 s")
                                            .arg(unitSeen_ ? "no progress" : "no unit appeared")
                                            .arg(wait_.count())
                                            .toStdString());
    Finish(kTimedOut);
}

void HeadlessDriver::Finish(int code) {
    if (finished_) return;
    finished_ = true;
    watchdog_->stop();
    // Code 1 is split by refused_; the other codes map one to one.
    const HeadlessOutcome outcome = code == kSucceeded       ? HeadlessOutcome::ProgramOk
                                    : code == kTimedOut      ? HeadlessOutcome::TimedOut
                                    : code == kNotAccessible ? HeadlessOutcome::NotAccessible
                                    : refused_               ? HeadlessOutcome::Refused
                                                             : HeadlessOutcome::Failed;
    report_.Finished(outcome, code);
    QCoreApplication::exit(code);
}
