/*
 * Builds the updater window's controls and timers, routes every button, menu action, timer and
 * link event through RunHandler, and holds the link operations the update workflow shares. The
 * constructor builds the controls, connects their handlers and then runs FormCreate, in that
 * order. A link is stored by AdoptLink, which advances connectionSerial_, opened by OpenLink with
 * the current unitWriter_, and torn down by EndConnection, which also puts the step back to Idle
 * and clears the status and progress. The disconnect timers compare the serial they saved with
 * connectionSerial_, so they end only the link they were started for.
 */
#include "workflow/UpdaterWindow.h"

#include "diagnostics/ImageDumpDialog.h"
#include "diagnostics/TrafficLogWindow.h"
#include "hid/HidDeviceManager.h"
#include "images/FirmwareSet.h"
#include "link/UsbLink.h"
#include "protocol/FrameCodec.h"
#include "threading/WindowThreadHandOff.h"
#include "workflow/StatusBar.h"

#include "KestraVersion.h"

#include <QAction>
#include <QCloseEvent>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcWorkflow, "kestra.workflow")

namespace {

// Timers start stopped and repeating; each timeout handler here stops its own timer first, so one
// start gives one timeout.
QTimer* MakeTimer(QObject* parent, const char* name, int intervalMs) {
    auto* timer = new QTimer(parent);
    timer->setObjectName(name);
    timer->setInterval(intervalMs);
    timer->setSingleShot(false);
    return timer;
}

// Buttons sit at fixed positions inside parent, outside any layout.
QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, QRect geometry,
                        bool enabled) {
    auto* button = new QPushButton(QString::fromLatin1(caption), parent);
    button->setObjectName(name);
    button->setGeometry(geometry);
    button->setEnabled(enabled);
    return button;
}

}  // namespace

UpdaterWindow::UpdaterWindow(WindowThreadHandOff& handOff, QWidget* parent)
    : QMainWindow(parent), handOff_(handOff), firmware_(&FirmwareSet::Embedded()) {
    setObjectName("updater");
    // The default presenter shows a modal box titled with the application's name: critical for
    // errors, information for everything else.
    presenter_ = [this](MessageKind kind, const std::string& text) {
        const QString body = QString::fromStdString(text);
        if (kind == MessageKind::Error) {
            QMessageBox::critical(this, QGuiApplication::applicationDisplayName(), body);
        } else {
            QMessageBox::information(this, QGuiApplication::applicationDisplayName(), body);
        }
    };
    // ConnectHandlers needs the buttons and timers BuildControls makes, and FormCreate writes to
    // the status bar and buttons.
    BuildControls();
    ConnectHandlers();
    FormCreate();
}

UpdaterWindow::~UpdaterWindow() {
    // Set first, so an unplug handled during teardown deletes the device itself rather than
    // checking it in to a manager that is going away.
    destroying_ = true;
    // The link goes first, so its worker writes no more; then the devices.
    if (link_) EndConnection();
    deviceManager_.reset();
}

void UpdaterWindow::BuildControls() {
    setWindowTitle(QStringLiteral("Update KESTRA V%1 DavIziroVadUre").arg(kKestraVersion));
    QFont base = font();
    base.setPixelSize(11);
    setFont(base);

    auto* mainMenu = menuBar();
    mainMenu->setObjectName("MainMenu1");
    // Both views are reachable from the menu: the traffic and the image are
    // what a user looks at when an update goes wrong.
    imageDumpAction_ = mainMenu->addAction("Memory");
    imageDumpAction_->setObjectName("imageDumpAction");
    trafficLogAction_ = mainMenu->addAction("HidData");
    trafficLogAction_->setObjectName("trafficLogAction");
    connect(imageDumpAction_, &QAction::triggered, this,
            [this] { RunHandler([this] { ShowImageDump(); }); });
    connect(trafficLogAction_, &QAction::triggered, this,
            [this] { RunHandler([this] { ShowTrafficLog(); }); });

    auto* client = new QWidget(this);
    auto* column = new QVBoxLayout(client);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* controls = new QWidget(client);
    // Stretch 1 gives the controls all spare height; the progress bar below keeps its fixed 16
    // pixels.
    column->addWidget(controls, 1);

    titleLabel_ = new QLabel("Device Update", controls);
    titleLabel_->setObjectName("titleLabel");
    titleLabel_->setGeometry(96, 16, 201, 20);
    titleLabel_->setAlignment(Qt::AlignCenter);
    QFont title = titleLabel_->font();
    title.setPixelSize(16);
    titleLabel_->setFont(title);

    QFont buttons = font();
    buttons.setPixelSize(13);
    parameterAction_ =
        MakeButton(controls, "parameterAction_", "Security", {80, 52, 80, 25}, false);
    dspUpdateAction_ =
        MakeButton(controls, "dspUpdateAction_", "Dsp Prog", {160, 52, 80, 25}, false);
    identityAction_ = MakeButton(controls, "identityAction_", "Version", {176, 52, 80, 25}, true);
    mcuUpdateAction_ =
        MakeButton(controls, "mcuUpdateAction_", "Mcu Prog", {240, 52, 80, 25}, false);
    // Created last, so it lies over the row of small buttons: the user sees
    // and presses only this one; the workflow runs the others' actions.
    startButton_ = MakeButton(controls, "startButton_", "Start Program ", {80, 48, 241, 30}, false);
    for (auto* b :
         {parameterAction_, dspUpdateAction_, identityAction_, mcuUpdateAction_, startButton_}) {
        b->setFont(buttons);
    }

    progressBar_ = new QProgressBar(client);
    progressBar_->setObjectName("progressBar");
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
    progressBar_->setTextVisible(false);
    progressBar_->setFixedHeight(16);
    column->addWidget(progressBar_);
    setCentralWidget(client);

    statusBar_ = new StatusBar(this);
    statusBar_->setObjectName("statusBar");
    // Panel 0 shows the connection and panel 1 the device; FormCreate's ShowNoDevice rewrites
    // panel 1 right after.
    statusBar_->SetPanelText(0, "Disconnect");
    statusBar_->SetPanelText(1, "No Devce");
    setStatusBar(statusBar_);

    replyGateTimer_ = MakeTimer(this, "replyGateTimer_", 100);
    // The reply gate's delays (20, 200, 1000 ms) pace the boot loader, so
    // they must not take the coarse timer's slack.
    replyGateTimer_->setTimerType(Qt::PreciseTimer);
    // The two disconnect timers wait 500 ms, and the boot-loader fallback waits 3 s.
    resetDisconnectTimer_ = MakeTimer(this, "resetDisconnectTimer_", 500);
    dspStartTimer_ = MakeTimer(this, "dspStartTimer_", 100);
    bootModeWaitTimer_ = MakeTimer(this, "bootModeWaitTimer_", 100);
    runStepTimer_ = MakeTimer(this, "runStepTimer_", 100);
    refusalDisconnectTimer_ = MakeTimer(this, "refusalDisconnectTimer_", 500);
    bootLoaderFallbackTimer_ = MakeTimer(this, "bootLoaderFallbackTimer_", 3000);

    // Client area 404 x 134 below the menu, centred on the desktop.
    const int menuHeight = mainMenu->sizeHint().height();
    // With a 22-pixel menu, the window becomes 404 x 156.
    resize(404, 134 + menuHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // The top-left is placed half the window's size up and left of the available area's
        // centre.
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

void UpdaterWindow::ConnectHandlers() {
    // Every action and timer runs through RunHandler, so an exception ends
    // only that handler and never reaches Qt's event dispatch.
    const auto onClick = [this](QPushButton* button, void (UpdaterWindow::*action)()) {
        connect(button, &QPushButton::clicked, this,
                [this, action] { RunHandler([this, action] { (this->*action)(); }); });
    };
    onClick(startButton_, &UpdaterWindow::StartUpdate);
    onClick(identityAction_, &UpdaterWindow::QueryIdentity);
    onClick(parameterAction_, &UpdaterWindow::ReadParameterBlock);
    onClick(mcuUpdateAction_, &UpdaterWindow::StartMcuUpdate);
    onClick(dspUpdateAction_, &UpdaterWindow::StartDspUpdate);

    const auto onTimeout = [this](QTimer* timer, void (UpdaterWindow::*handler)()) {
        connect(timer, &QTimer::timeout, this,
                [this, handler] { RunHandler([this, handler] { (this->*handler)(); }); });
    };
    onTimeout(replyGateTimer_, &UpdaterWindow::OnReplyGateTimeout);
    onTimeout(resetDisconnectTimer_, &UpdaterWindow::OnResetDisconnectTimeout);
    onTimeout(refusalDisconnectTimer_, &UpdaterWindow::OnRefusalDisconnectTimeout);
    onTimeout(bootLoaderFallbackTimer_, &UpdaterWindow::OnBootLoaderFallbackTimeout);
    onTimeout(bootModeWaitTimer_, &UpdaterWindow::OnBootModeWaitTimeout);
    onTimeout(runStepTimer_, &UpdaterWindow::OnRunStepTimeout);
    onTimeout(dspStartTimer_, &UpdaterWindow::OnDspStartTimeout);
}

void UpdaterWindow::EnterPhase(UpdatePhase phase) {
    // The transfers show their figures in the bar ("MCU 412/1050  39%"); the
    // other phases keep it blank, as it was before any update.
    const bool counted = phase == UpdatePhase::Mcu || phase == UpdatePhase::Dsp;
    // %v, %m and %p are QProgressBar's placeholders for value, maximum and percentage, filled in
    // each time the bar is drawn.
    progressBar_->setFormat(
        counted ? QStringLiteral("%1 %v/%m  %p%").arg(QString::fromLatin1(PhaseLabel(phase)))
                : QString());
    progressBar_->setTextVisible(counted);
    // The maximum is read now, so a transfer must set the bar's range before entering its phase,
    // or listeners get the old range.
    emit PhaseStarted(phase, counted ? progressBar_->maximum() : 0);
}

void UpdaterWindow::SetOutcomeObserver(std::function<void(Outcome)> observer) {
    outcomeObserver_ = std::move(observer);
}

void UpdaterWindow::Report(Outcome outcome) {
    // Hides the figures so a finished or failed update leaves no count in the bar; without an
    // observer nothing else happens.
    progressBar_->setTextVisible(false);
    if (outcomeObserver_) outcomeObserver_(outcome);
}

std::unique_ptr<LinkConnection> UpdaterWindow::MakeLink() {
    // Without a factory every connection is a UsbLink.
    if (linkFactory_) return linkFactory_();
    return std::make_unique<UsbLink>();
}

bool UpdaterWindow::OpenLink() {
    // The window may be gone before an event queued for it runs (the link's
    // own ending report comes after the close).
    LinkEventSink sink(handOff_, [window = QPointer<UpdaterWindow>(this)](const LinkEvent& event) {
        // A QPointer reads as null once the window is destroyed, so an event queued before that is
        // dropped.
        if (window) window->OnLinkEvent(event);
    });
    // The link is opened with the writer made for the device held now; SetHeldDevice replaces
    // unitWriter_ for links opened later.
    return link_->Open(unitWriter_, std::move(sink));
}

LinkConnection* UpdaterWindow::AdoptLink(std::unique_ptr<LinkConnection> fresh) {
    link_ = std::move(fresh);
    // The serial advances on every adopted link, even one whose Open then fails.
    ++connectionSerial_;
    return link_.get();
}

void UpdaterWindow::AttachDiagnostics(TrafficLogWindow* hidData, ImageDumpDialog* progData) {
    trafficLogWindow_ = hidData;
    imageDumpDialog_ = progData;
    // Rerun with the current set, so the dialog attached just now shows where the images came
    // from.
    SetFirmware(*firmware_);
}

void UpdaterWindow::SetFirmware(const FirmwareSet& firmware) {
    firmware_ = &firmware;
    if (imageDumpDialog_ != nullptr) {
        imageDumpDialog_->SetFirmwareOrigin(QString::fromStdString(
            firmware.Origin() + (firmware.IsPlaceholder() ? " (placeholder images)" : "")));
    }
}

void UpdaterWindow::SetMessagePresenter(MessagePresenter presenter) {
    presenter_ = std::move(presenter);
}

void UpdaterWindow::SetLinkFactory(LinkFactory factory) { linkFactory_ = std::move(factory); }

void UpdaterWindow::ShowMessage(MessageKind kind, const std::string& text) {
    // Without a presenter the message is dropped.
    if (presenter_) presenter_(kind, text);
}

void UpdaterWindow::ReportException(const std::string& text) {
    // Logged as well as shown, so a headless run keeps a trace.
    qCWarning(lcWorkflow) << "handler ended by an exception:" << QString::fromStdString(text);
    ShowMessage(MessageKind::Error, text);
}

void UpdaterWindow::FormCreate() {
    ShowNoDevice();
    // Zero mcuUpdateRunning_ lets a detected boot-loader unit enable the start button; zero
    // followUp_ makes a detected run-mode unit enable it instead of starting the parameter read.
    mcuUpdateRunning_ = 0;
    followUp_ = 0;
}

void UpdaterWindow::FormClose() { EndConnection(); }

void UpdaterWindow::closeEvent(QCloseEvent* event) {
    // The connection is ended before Qt handles the close itself.
    RunHandler([this] { FormClose(); });
    QMainWindow::closeEvent(event);
}

void UpdaterWindow::DeviceChangeFilter() {
    if (unit_ == nullptr) ShowNoDevice();
}

void UpdaterWindow::OnLinkEvent(const LinkEvent& event) {
    if (const auto* reply = std::get_if<LinkReply>(&event)) {
        // The reply is captured by reference; RunHandler calls the lambda before returning.
        RunHandler([&] { HandleReply(*reply); });
    }
    // A status report has no effect on the workflow.
}

void UpdaterWindow::ShowNoDevice() {
    // While a unit is held, its panel text and buttons are left as they are.
    if (unit_ != nullptr) return;
    statusBar_->SetPanelText(1, "No Device");
    dspUpdateAction_->setEnabled(false);
    mcuUpdateAction_->setEnabled(false);
}

void UpdaterWindow::OpenBootConnection() {
    if (unit_ == nullptr) return;
    AdoptLink(MakeLink());
    // A link that fails to open is ended at once, which also puts the step back to Idle.
    if (OpenLink()) {
        SetLinkQuiet(link_.get(), true);
        SendBootStep();
    } else {
        EndConnection();
    }
}

void UpdaterWindow::SetLinkQuiet(LinkConnection* target, bool quiet) {
    if (target != nullptr) target->SetQuiet(quiet);
}

void UpdaterWindow::EndConnection() {
    if (link_) {
        // Close may be reached from inside the handling of this link's own
        // reply; the link then lets its worker finish on its own and never
        // makes this thread wait for it.
        std::unique_ptr<LinkConnection> ending = std::move(link_);
        ending->Close();
        ending.reset();
        // A closed gate drops every report until the gate timer opens it again.
        replyGate_ = 0;
    }
    step_ = UpdateStep::Idle;
    // The status bar goes back to its plain colour and shows "Disconnect", and the bar returns to
    // 0, even when there was no link.
    statusBar_->SetColor(statusBar_->ButtonFace());
    statusBar_->SetPanelText(0, "Disconnect");
    progressBar_->setValue(0);
}

void UpdaterWindow::SendPacket(const Packet& packet, bool queue, bool framed) {
    if (!link_) return;
    // framed picks between the framed and raw encodings of the packet; with no link nothing is
    // sent.
    link_->Send(BuildFrame(packet, framed ? frame::kFramed : frame::kRaw), queue);
}

void UpdaterWindow::OnReplyGateTimeout() {
    replyGateTimer_->stop();
    // Clearing the deadline keeps OnReport from opening the gate a second time; a gate of 1 lets
    // the next report through.
    gateDeadlineSet_ = false;
    replyGate_ = 1;
}

void UpdaterWindow::OnResetDisconnectTimeout() {
    resetDisconnectTimer_->stop();
    // Only the connection the MCU reset was sent on: a unit that restarted
    // quickly may already be on a new one, in the middle of its parameter read.
    if (link_ && connectionSerial_ == waitDisconnectSerial_) EndConnection();
}

void UpdaterWindow::OnRefusalDisconnectTimeout() {
    refusalDisconnectTimer_->stop();
    // The refusal timer checks its own saved serial the same way, so it ends only the link the
    // refusal was shown on.
    if (link_ && connectionSerial_ == wrongDisconnectSerial_) {
        EndConnection();
        step_ = UpdateStep::Idle;
    }
}

void UpdaterWindow::ShowTrafficLog() {
    if (trafficLogWindow_ == nullptr) return;
    trafficLogWindow_->show();
    trafficLogWindow_->raise();
    const QRect main = frameGeometry();
    // Puts the log 10 pixels to the right of the main window's frame, level with its top.
    trafficLogWindow_->move(main.left() + main.width() + 10, main.top());
}

void UpdaterWindow::ShowImageDump() {
    if (imageDumpDialog_ == nullptr) return;
    // exec shows the dump modally; the window waits until it is closed.
    imageDumpDialog_->exec();
}
