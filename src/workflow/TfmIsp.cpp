/*
 * The main window of the updater. It lays out its widgets, then routes every menu action, button
 * click and timer tick through RunHandler. It owns the current LinkConnection, built by an
 * optional factory or as a UsbLink, sends packets through it as raw or framed bytes, and takes its
 * replies through Dispatch. Each adopted link raises connectionSerial_, and the disconnect timers
 * end a connection only while that counter still matches the serial they compare against. Messages
 * to the user go through a replaceable presenter, and outcomes go through an optional observer.
 */
#include "workflow/TfmIsp.h"

#include "diagnostics/ImageDumpDialog.h"
#include "diagnostics/TrafficLogWindow.h"
#include "hid/HidDeviceManager.h"
#include "link/FrameCodec.h"
#include "link/UsbLink.h"
#include "threading/WindowThreadHandOff.h"
#include "workflow/StatusBar.h"

#include <QAction>
#include <QCloseEvent>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcWorkflow, "kestra.workflow")

namespace {

// Timers are made repeating and start stopped; the wait and disconnect handlers below stop their
// own timer first, so each start gives one tick.
QTimer* MakeTimer(QObject* parent, const char* name, int intervalMs) {
    auto* timer = new QTimer(parent);
    timer->setObjectName(name);
    timer->setInterval(intervalMs);
    timer->setSingleShot(false);
    return timer;
}

// Fixed geometry inside the controls widget, which has no layout of its own.
QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, QRect geometry,
                        bool enabled) {
    auto* button = new QPushButton(QString::fromLatin1(caption), parent);
    button->setObjectName(name);
    button->setGeometry(geometry);
    button->setEnabled(enabled);
    return button;
}

}  // namespace

TfmIsp::TfmIsp(WindowThreadHandOff& handOff, QWidget* parent)
    : QMainWindow(parent), handOff_(handOff) {
    setObjectName("fmIsp");
    // Titles come from the application display name; SetMessagePresenter can replace this modal
    // presenter.
    presenter_ = [this](MessageKind kind, const std::string& text) {
        const QString body = QString::fromStdString(text);
        if (kind == MessageKind::Error) {
            QMessageBox::critical(this, QGuiApplication::applicationDisplayName(), body);
        } else {
            QMessageBox::information(this, QGuiApplication::applicationDisplayName(), body);
        }
    };
    // ConnectHandlers needs the widgets BuildControls made, and FormCreate writes to sbStatus.
    BuildControls();
    ConnectHandlers();
    FormCreate();
}

TfmIsp::~TfmIsp() {
    destroying_ = true;
    // The link goes first, so its worker writes no more; then the devices.
    if (link) EndConnection();
    HidCtl.reset();
}

void TfmIsp::BuildControls() {
    setWindowTitle("Update KESTRA V1.04 DavIziroVadUre");
    QFont base = font();
    base.setPixelSize(11);
    setFont(base);

    auto* mainMenu = menuBar();
    mainMenu->setObjectName("MainMenu1");
    // Both views are reachable from the menu: the traffic and the image are
    // what a user looks at when an update goes wrong.
    Memory1 = mainMenu->addAction("Memory");
    Memory1->setObjectName("Memory1");
    HidData1 = mainMenu->addAction("HidData");
    HidData1->setObjectName("HidData1");
    connect(Memory1, &QAction::triggered, this, [this] { RunHandler([this] { Memory1Click(); }); });
    connect(HidData1, &QAction::triggered, this,
            [this] { RunHandler([this] { HidData1Click(); }); });

    auto* client = new QWidget(this);
    auto* column = new QVBoxLayout(client);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* controls = new QWidget(client);
    column->addWidget(controls, 1);

    lbHidShow = new QLabel("Device Update", controls);
    lbHidShow->setObjectName("lbHidShow");
    lbHidShow->setGeometry(96, 16, 201, 20);
    lbHidShow->setAlignment(Qt::AlignCenter);
    QFont title = lbHidShow->font();
    title.setPixelSize(16);
    lbHidShow->setFont(title);

    QFont buttons = font();
    buttons.setPixelSize(13);
    bnSecurity = MakeButton(controls, "bnSecurity", "Security", {80, 52, 80, 25}, false);
    bnDspPorgram = MakeButton(controls, "bnDspPorgram", "Dsp Prog", {160, 52, 80, 25}, false);
    btnVersion = MakeButton(controls, "btnVersion", "Version", {176, 52, 80, 25}, true);
    bnMcuProgram = MakeButton(controls, "bnMcuProgram", "Mcu Prog", {240, 52, 80, 25}, false);
    // Created last, so it lies over the row of small buttons: the user sees
    // and presses only this one; the workflow runs the others' actions.
    btnStartProgram =
        MakeButton(controls, "btnStartProgram", "Start Program ", {80, 48, 241, 30}, false);
    // All five buttons share the 13-pixel font, while the window's base font is 11 pixels.
    for (auto* b : {bnSecurity, bnDspPorgram, btnVersion, bnMcuProgram, btnStartProgram}) {
        b->setFont(buttons);
    }

    pbProgress = new QProgressBar(client);
    pbProgress->setObjectName("pbProgress");
    pbProgress->setRange(0, 100);
    pbProgress->setValue(0);
    pbProgress->setTextVisible(false);
    pbProgress->setFixedHeight(16);
    column->addWidget(pbProgress);
    setCentralWidget(client);

    sbStatus = new StatusBar(this);
    sbStatus->setObjectName("sbStatus");
    sbStatus->SetPanelText(0, "Disconnect");
    // When no device is set, FormCreate's ShowNoDevice overwrites this panel with "No Device".
    sbStatus->SetPanelText(1, "No Devce");
    setStatusBar(sbStatus);

    tmUsbWait = MakeTimer(this, "tmUsbWait", 100);
    // The reply gate's delays (20, 200, 1000 ms) pace the boot loader, so
    // they must not take the coarse timer's slack.
    tmUsbWait->setTimerType(Qt::PreciseTimer);
    // These six timers keep the default, coarse timer type.
    tmWaitDisconnect = MakeTimer(this, "tmWaitDisconnect", 500);
    tmDspProgram = MakeTimer(this, "tmDspProgram", 100);
    tmMcuProg = MakeTimer(this, "tmMcuProg", 100);
    tmRunStep = MakeTimer(this, "tmRunStep", 100);
    tmWrongDisconnect = MakeTimer(this, "tmWrongDisconnect", 500);
    tmAutoUpdate = MakeTimer(this, "tmAutoUpdate", 3000);

    // Client area 404 x 134 below the menu, centred on the desktop.
    const int menuHeight = mainMenu->sizeHint().height();
    // With a 20-pixel menu the window is 404 by 154.
    resize(404, 134 + menuHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Centres the window in the primary screen's available area; with no screen it stays where
        // Qt put it.
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

void TfmIsp::ConnectHandlers() {
    // Every action and timer runs through RunHandler, so an exception ends
    // only that handler and never reaches Qt's event dispatch.
    const auto onClick = [this](QPushButton* button, void (TfmIsp::*action)()) {
        connect(button, &QPushButton::clicked, this,
                [this, action] { RunHandler([this, action] { (this->*action)(); }); });
    };
    onClick(btnStartProgram, &TfmIsp::btnStartProgramClick);
    onClick(btnVersion, &TfmIsp::btnVersionClick);
    onClick(bnSecurity, &TfmIsp::bnSecurityClick);
    onClick(bnMcuProgram, &TfmIsp::bnMcuProgramClick);
    onClick(bnDspPorgram, &TfmIsp::bnDspPorgramClick);

    const auto onTimeout = [this](QTimer* timer, void (TfmIsp::*handler)()) {
        connect(timer, &QTimer::timeout, this,
                [this, handler] { RunHandler([this, handler] { (this->*handler)(); }); });
    };
    onTimeout(tmUsbWait, &TfmIsp::tmUsbWaitTimer);
    onTimeout(tmWaitDisconnect, &TfmIsp::tmWaitDisconnectTimer);
    onTimeout(tmWrongDisconnect, &TfmIsp::tmWrongDisconnectTimer);
    onTimeout(tmAutoUpdate, &TfmIsp::tmAutoUpdateTimer);
    onTimeout(tmMcuProg, &TfmIsp::tmMcuProgTimer);
    onTimeout(tmRunStep, &TfmIsp::tmRunStepTimer);
    onTimeout(tmDspProgram, &TfmIsp::tmDspProgramTimer);
}

void TfmIsp::SetOutcomeObserver(std::function<void(Outcome)> observer) {
    outcomeObserver_ = std::move(observer);
}

void TfmIsp::Report(Outcome outcome) {
    // Without an observer an outcome is dropped.
    if (outcomeObserver_) outcomeObserver_(outcome);
}

std::unique_ptr<LinkConnection> TfmIsp::MakeLink() {
    // When a factory is set through SetLinkFactory, it builds the link; otherwise the link is a
    // UsbLink on this window.
    if (linkFactory_) return linkFactory_(*this);
    return std::make_unique<UsbLink>(*this);
}

LinkConnection* TfmIsp::AdoptLink(std::unique_ptr<LinkConnection> fresh) {
    link = std::move(fresh);
    // Each adoption changes the serial: a timer armed while the serial was 3 finds 4 after a
    // reconnect and leaves the new link open.
    ++connectionSerial_;
    return link.get();
}

void TfmIsp::AttachDiagnostics(TrafficLogWindow* hidData, ImageDumpDialog* progData) {
    trafficLogWindow_ = hidData;
    imageDumpDialog_ = progData;
}

void TfmIsp::SetMessagePresenter(MessagePresenter presenter) { presenter_ = std::move(presenter); }

void TfmIsp::SetLinkFactory(LinkFactory factory) { linkFactory_ = std::move(factory); }

void TfmIsp::ShowMessage(MessageKind kind, const std::string& text) {
    // With no presenter the message is dropped.
    if (presenter_) presenter_(kind, text);
}

void TfmIsp::ReportException(const std::string& text) {
    qCWarning(lcWorkflow) << "handler ended by an exception:" << QString::fromStdString(text);
    ShowMessage(MessageKind::Error, text);
}

void TfmIsp::FormCreate() {
    ShowNoDevice();
    mcuProgramming = 0;
    followUpPhase = 0;
}

void TfmIsp::FormClose() { EndConnection(); }

void TfmIsp::closeEvent(QCloseEvent* event) {
    // Run through RunHandler, so an exception in FormClose still lets the window close.
    RunHandler([this] { FormClose(); });
    QMainWindow::closeEvent(event);
}

void TfmIsp::DeviceChangeFilter() {
    if (hidDevice == nullptr) ShowNoDevice();
}

void TfmIsp::Dispatch(const LinkMessage& message) {
    if (message.message == WM_LINK_REPLY) {
        // The lambda holds message by reference, so message is valid only while Dispatch runs.
        RunHandler([&] { HandleReply(message); });
    }
    // WM_LINK_STATUS and anything else: no effect on the workflow.
}

void TfmIsp::ShowNoDevice() {
    // With a device present, the panel and the buttons are left as they are.
    if (hidDevice != nullptr) return;
    sbStatus->SetPanelText(1, "No Device");
    bnDspPorgram->setEnabled(false);
    bnMcuProgram->setEnabled(false);
}

void TfmIsp::OpenBootConnection() {
    if (hidDevice == nullptr) return;
    AdoptLink(MakeLink());
    // On success the link is made quiet and the first step is sent; on failure the fresh link is
    // torn down at once.
    if (link->Open()) {
        SetLinkQuiet(link.get(), true);
        SendStep();
    } else {
        EndConnection();
    }
}

void TfmIsp::SetLinkQuiet(LinkConnection* target, bool quiet) {
    if (target != nullptr) target->SetQuiet(quiet);
}

void TfmIsp::EndConnection() {
    if (link) {
        // Close may be reached from inside the handling of this link's own
        // reply; the link then lets its worker finish on its own and never
        // makes this thread wait for it.
        std::unique_ptr<LinkConnection> ending = std::move(link);
        ending->Close();
        ending.reset();
        // replyGate returns to 0 along with the link; tmUsbWaitTimer later moves it to 1.
        replyGate = 0;
    }
    // The state, colour, panel and progress are reset even with no link, so a second call changes
    // nothing further.
    controllerState = Idle;
    sbStatus->SetColor(sbStatus->ButtonFace());
    sbStatus->SetPanelText(0, "Disconnect");
    pbProgress->setValue(0);
}

void TfmIsp::SendPacket(const Packet& packet, bool queue, bool framed) {
    if (!link) return;
    // Raw mode sends only the payload; with no link the packet is dropped.
    link->Send(BuildFrame(packet, framed ? frame::kFramed : frame::kRaw), queue);
}

void TfmIsp::tmUsbWaitTimer() {
    // Stopping first makes the repeating timer fire once; then the reply gate opens and its
    // deadline flag is cleared.
    tmUsbWait->stop();
    gateDeadlineSet_ = false;
    replyGate = 1;
}

void TfmIsp::tmWaitDisconnectTimer() {
    tmWaitDisconnect->stop();
    // Only the connection the MCU reset was sent on: a unit that restarted
    // quickly may already be on a new one, in the middle of its parameter read.
    if (link && connectionSerial_ == waitDisconnectSerial_) EndConnection();
}

void TfmIsp::tmWrongDisconnectTimer() {
    tmWrongDisconnect->stop();
    // The same serial check as tmWaitDisconnectTimer: a newer connection is left open.
    if (link && connectionSerial_ == wrongDisconnectSerial_) {
        EndConnection();
        controllerState = Idle;
    }
}

void TfmIsp::HidData1Click() {
    // Without an attached traffic window, the menu item does nothing.
    if (trafficLogWindow_ == nullptr) return;
    trafficLogWindow_->show();
    trafficLogWindow_->raise();
    const QRect main = frameGeometry();
    // The traffic window goes 10 pixels right of the main window's frame with the tops aligned,
    // each time it is shown.
    trafficLogWindow_->move(main.left() + main.width() + 10, main.top());
}

void TfmIsp::Memory1Click() {
    if (imageDumpDialog_ == nullptr) return;
    // exec runs the image dialog modally; the handler returns when the dialog closes.
    imageDumpDialog_->exec();
}
