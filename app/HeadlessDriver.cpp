#include "HeadlessDriver.h"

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
    static const std::string line =
        TrafficLine(TrafficDirection::Write, kOutputReportId,
                    BuildFrame(MakeCommand(kUnitAddress, kCodeDone), frame::kFramed));
    return line;
}
}  // namespace

HeadlessDriver::HeadlessDriver(UpdaterWindow& window, std::chrono::seconds wait, std::FILE* out)
    : QObject(&window),
      window_(window),
      handOff_(window.HandOff()),
      wait_(wait),
      out_(out),
      startButton_(window.startButton_),
      lastChange_(std::chrono::steady_clock::now()) {
    StatusBar& bar = window_.Status();
    connect(&bar, &StatusBar::PanelTextChanged, this, [this](int panel, const QString& text) {
        Print(QStringLiteral("panel%1: %2").arg(panel).arg(text));
        if (panel == 1 && text.startsWith("Detect")) unitSeen_ = true;
    });
    connect(&bar, &StatusBar::SimpleTextChanged, this,
            [this](const QString& text) { Print(QStringLiteral("status: ") + text); });
    connect(window_.progressBar_, &QProgressBar::valueChanged, this,
            [this](int value) { Print(QStringLiteral("progress: %1").arg(value)); });

    window_.SetMessagePresenter([this](MessageKind kind, const std::string& text) {
        Print(QString::fromStdString((kind == MessageKind::Error ? "error: " : "info: ") + text));
    });
    window_.SetOutcomeObserver([this](UpdaterWindow::Outcome outcome) {
        if (outcome == UpdaterWindow::Outcome::ProgramOk) {
            programOk_ = true;
            if (closingSent_) Finish(kSucceeded);
        } else {
            Finish(kFailed);
        }
    });

    startButton_->installEventFilter(this);
    watchdog_ = new QTimer(this);
    watchdog_->setInterval(250);
    connect(watchdog_, &QTimer::timeout, this, &HeadlessDriver::CheckProgress);
    watchdog_->start();
    QTimer::singleShot(0, this, &HeadlessDriver::PressStartWhenEnabled);
}

HeadlessDriver::~HeadlessDriver() { handOff_.Abandon(this); }

void HeadlessDriver::OnTrafficLine(const std::string& line) {
    // Called on the link's worker or the window's thread, under the traffic
    // log's lock: only note it and let the window's thread act.
    if (line.rfind(ClosingCommandLine(), 0) != 0) return;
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
    if (pressed_ || finished_ || !window_.startButton_->isEnabled()) return;
    pressed_ = true;
    Print("press: Start Program");
    window_.startButton_->click();
}

void HeadlessDriver::Print(const QString& line) {
    lastChange_ = std::chrono::steady_clock::now();
    const QByteArray bytes = line.toUtf8();
    std::fprintf(out_, "%s\n", bytes.constData());
    std::fflush(out_);
}

void HeadlessDriver::CheckProgress() {
    if (finished_ || std::chrono::steady_clock::now() - lastChange_ < wait_) return;
    Print(QStringLiteral("error: %1 for %2 s")
              .arg(unitSeen_ ? "no progress" : "no unit appeared")
              .arg(wait_.count()));
    Finish(kTimedOut);
}

void HeadlessDriver::Finish(int code) {
    if (finished_) return;
    finished_ = true;
    watchdog_->stop();
    Print(QStringLiteral("exit: %1").arg(code));
    QCoreApplication::exit(code);
}
