/*
 * Builds the windowed updater around a virtual unit and records what it shows. The constructor
 * creates the unit and the three windows, replaces message boxes and the outcome report with
 * recorders, and hooks status-bar and timer signals. Start attaches the unit to the private bus
 * and then creates the device controller on it. Tests then move everything on by pumping the event
 * loop through PumpUntil. Traffic lines arrive from other threads and are kept behind a mutex;
 * everything else is written on the window's thread.
 */
#include "e2e/UpdaterRig.h"

#include "hid/HidDeviceManager.h"
#include "hid/HidDeviceSource.h"
#include "workflow/StatusBar.h"

#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

UpdaterRig::UpdaterRig(UnitOptions options)
    : unit_(std::make_unique<VirtualUnit>(std::move(options))) {
    // Closing the main window at the end of a test must not end the event
    // loops of the tests that follow.
    QApplication::setQuitOnLastWindowClosed(false);
    // The main window and the traffic log window share handOff_. It is declared before them, so it
    // is destroyed after both.
    updater_ = std::make_unique<UpdaterWindow>(handOff_);
    trafficLogWindow_ = std::make_unique<TrafficLogWindow>(handOff_);
    imageDumpDialog_ = std::make_unique<ImageDumpDialog>();
    updater_->AttachDiagnostics(trafficLogWindow_.get(), imageDumpDialog_.get());
    // The repository's firmware is the placeholder; virtual units take it.
    updater_->SetPlaceholderFirmwareAllowed(true);
    // Messages are recorded instead of shown, so no box waits for a click.
    updater_->SetMessagePresenter([this](MessageKind kind, const std::string& text) {
        messages_.push_back({kind, text});
    });
    updater_->SetOutcomeObserver(
        [this](UpdaterWindow::Outcome outcome) { outcomes_.push_back(outcome); });
    // The sink is called from the link's worker as well as from the window's thread, hence the
    // lock.
    trafficLogWindow_->SetTrafficSink([this](const std::string& line) {
        std::lock_guard lock(trafficMutex_);
        traffic_.push_back(line);
    });
    Record();
}

void UpdaterRig::Record() {
    StatusBar& bar = updater_->Status();
    // updater_ is the context object, so these connections end when the window is destroyed.
    QObject::connect(&bar, &StatusBar::SimpleTextChanged, updater_.get(),
                     [this](const QString& text) {
                         simpleTexts_.push_back({Clock::now(), text});
                     });
    QObject::connect(&bar, &StatusBar::PanelTextChanged, updater_.get(),
                     [this](int panel, const QString& text) {
                         // Only panels 0 and 1 are kept, because panelTexts_ has two slots.
                         if (panel == 0 || panel == 1) panelTexts_[panel].push_back(text);
                     });
    // Connected after the window's own handler, so this sees what it left.
    QObject::connect(updater_->resetDisconnectTimer_, &QTimer::timeout, updater_.get(), [this] {
        // Reads the window's link_ and panel 1 just after the window's own timeout handler has
        // run.
        waitDisconnect_.push_back({updater_->link_ != nullptr, updater_->Status().PanelText(1)});
    });
}

UpdaterRig::~UpdaterRig() {
    // The program's shutdown order: the link and the devices go before the
    // views and the unit.
    updater_->close();
    // Cleared first so that no worker line reaches traffic_ during teardown.
    trafficLogWindow_->SetTrafficSink(nullptr);
    // The device manager goes before the diagnostics are detached and before the unit leaves the
    // bus.
    updater_->deviceManager_.reset();
    updater_->AttachDiagnostics(nullptr, nullptr);
    unit_->Detach();
    updater_.reset();
    trafficLogWindow_.reset();
    imageDumpDialog_.reset();
    unit_.reset();
}

bool UpdaterRig::Start(std::string* error) {
    if (!unit_->Attach(busDir_.Path(), error)) return false;
    updater_->show();
    updater_->CreateDeviceController({HidDeviceSource::VirtualBus, busDir_.Path()});
    return true;
}

bool UpdaterRig::PumpUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
    const Clock::time_point end = Clock::now() + timeout;
    while (!cond()) {
        // cond is tested before the clock, so a cond that holds at the deadline still returns
        // true.
        if (Clock::now() >= end) return false;
        // Sleeps in the dispatcher until events come or 5 ms have passed.
        QEventLoop loop;
        // A fresh nested loop on each pass, ended by a 5 ms precise timer, so cond is checked
        // about every 5 ms while events keep flowing.
        QTimer::singleShot(5, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void UpdaterRig::PumpFor(std::chrono::milliseconds duration) {
    const Clock::time_point end = Clock::now() + duration;
    // The condition is the clock itself. The extra second keeps the timeout from ending the wait
    // before the clock does.
    PumpUntil([&] { return Clock::now() >= end; }, duration + std::chrono::seconds(1));
}

bool UpdaterRig::PressStart(std::chrono::milliseconds timeout) {
    if (!PumpUntil([this] { return updater_->startButton_->isEnabled(); }, timeout)) return false;
    // Taken before the click, so every time stamp the click leads to comes later.
    startPressedAt_ = Clock::now();
    updater_->startButton_->click();
    return true;
}

bool UpdaterRig::WaitForOutcome(std::chrono::milliseconds timeout) {
    return PumpUntil([this] { return !outcomes_.empty(); }, timeout);
}

std::vector<std::string> UpdaterRig::TrafficLines() const {
    std::lock_guard lock(trafficMutex_);
    return traffic_;
}

bool UpdaterRig::TrafficContains(const std::string& line) const {
    std::lock_guard lock(trafficMutex_);
    return std::find(traffic_.begin(), traffic_.end(), line) != traffic_.end();
}

bool UpdaterRig::SimpleTextSeen(const QString& text) const {
    return SimpleTextTime(text) != Clock::time_point{};
}

UpdaterRig::Clock::time_point UpdaterRig::SimpleTextTime(const QString& text) const {
    for (const TimedText& t : simpleTexts_) {
        // Only the first occurrence counts.
        if (t.text == text) return t.at;
    }
    return Clock::time_point{};
}

// For example, an error box and then an info box give: error: "ISP Start Error !!"; info: "
// Program OK !! ".
std::string DescribeMessages(const std::vector<UpdaterRig::Message>& messages) {
    std::string text = messages.empty() ? "no message box" : "";
    for (const auto& m : messages) {
        if (!text.empty()) text += "; ";
        text += (m.kind == MessageKind::Error ? "error: \"" : "info: \"") + m.text + "\"";
    }
    return text;
}
