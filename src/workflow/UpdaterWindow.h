#pragma once

#include "hid/HidUnavailableDevice.h"
#include "link/LinkConnection.h"
#include "link/LinkEvent.h"
#include "protocol/Packet.h"
#include "protocol/ScrambleWord.h"
#include "workflow/MessageSeam.h"
#include "workflow/UnitSummary.h"
#include "workflow/UpdatePhase.h"
#include "workflow/UpdateStep.h"

#include <QMainWindow>

#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class StatusBar;
class HidDevice;
class HidDeviceManager;
struct HidDeviceSource;
class TrafficLogWindow;
class ImageDumpDialog;
class FirmwareSet;
class WindowThreadHandOff;

// The main window and the owner of the whole update workflow: the unit's
// device, at most one link, the image buffer, the workflow state and all
// buttons and timers. Everything here runs on the window's thread; the
// link's worker writes through the writer the window gives it on opening,
// which touches nothing of the window's.
class UpdaterWindow : public QMainWindow {
    Q_OBJECT
  public:
    static constexpr std::size_t kImageBufferBytes = 71680;
    static constexpr std::size_t kParameterBlockBytes = ::kParameterBlockBytes;

    using LinkFactory = std::function<std::unique_ptr<LinkConnection>()>;

    // handOff is the window's thread's hand-off, shared with the diagnostic
    // windows and the device controller; it outlives the window.
    explicit UpdaterWindow(WindowThreadHandOff& handOff, QWidget* parent = nullptr);
    ~UpdaterWindow() override;

    // The diagnostic windows are created after this one; the window only
    // uses them once they are attached.
    void AttachDiagnostics(TrafficLogWindow* hidData, ImageDumpDialog* progData);

    // Creates deviceManager_ on the given device source with the window's handlers.
    // Its first scan runs once the event loop turns.
    void CreateDeviceController(const HidDeviceSource& source);

    // Seams: how message boxes are shown, and how links are made.
    void SetMessagePresenter(MessagePresenter presenter);
    void SetLinkFactory(LinkFactory factory);
    void ShowMessage(MessageKind kind, const std::string& text);

    // Form events.
    void FormCreate();
    void FormClose();

    // A device-change notification from the system: shows the no-device state
    // while no unit is held.
    void DeviceChangeFilter();

    // Everything the link tells the window, on the window's thread.
    void OnLinkEvent(const LinkEvent& event);
    // Writes one frame to the unit held now, as the link's writer does; any thread.
    void WriteReport(const std::uint8_t* bytes, int count);
    WindowThreadHandOff& HandOff() { return handOff_; }

    // Shared operations of the workflow.
    void ShowNoDevice();
    void OpenBootConnection();
    void SetLinkQuiet(LinkConnection* target, bool quiet);
    void EndConnection();
    void SendPacket(const Packet& packet, bool queue, bool framed);
    void HandleReply(const LinkReply& reply);
    void SendBootStep();

    // Version query and parameter read.
    void QueryIdentity();
    void ReadParameterBlock();

    // The MCU update.
    void StartUpdate();
    void OnBootLoaderFallbackTimeout();
    void StartMcuUpdate();
    void OnBootModeWaitTimeout();
    void OnRunStepTimeout();

    // The DSP update.
    void StartDspUpdate();
    void OnDspStartTimeout();
    void SendDspBlock(std::int32_t blockIndex);

    // The unit's device: detection, unplugging, and its reports.
    void OnDevicesChanged(QObject* Sender);
    bool OnDeviceListed(HidDevice* HidDev, int Idx);
    void OnDeviceUnplugged(HidDevice* HidDev);
    void OnReport(HidDevice* HidDev, std::uint8_t ReportID, const void* Data, std::uint16_t Size);
    void OnReadError(HidDevice* HidDev, std::uint32_t Error);

    // The reply gate and the two disconnect timers.
    void OnReplyGateTimeout();
    void OnResetDisconnectTimeout();
    void OnRefusalDisconnectTimeout();

    // Called for every update-ending event a caller may want to follow
    // (the headless mode): a refusal, a failed step, or " Program OK !! ".
    enum class Outcome { UnitRefused, StepFailed, ProgramOk };
    void SetOutcomeObserver(std::function<void(Outcome)> observer);

    // Called after each scan whose set of KESTRA nodes that cannot be used
    // (no permission, in use by another updater, unreadable) changed, with
    // the set as it is now. Each new problem is also shown as a message.
    void SetAccessProblemObserver(
        std::function<void(const std::vector<HidUnavailableDevice>&)> observer);

    // Runs one event handler: an exception ends the handler, keeps what it
    // changed, and is reported like the application's standard exception
    // report. Nothing escapes into Qt's event dispatch.
    template <class Handler>
    void RunHandler(Handler&& handler) {
        try {
            handler();
        } catch (const std::exception& e) {
            ReportException(e.what());
        } catch (...) {
            ReportException("Unknown exception");
        }
    }

    // Status bar access for the workflow and for tests.
    StatusBar& Status() { return *statusBar_; }

    // Controls.
    QLabel* titleLabel_ = nullptr;
    QPushButton* parameterAction_ = nullptr;
    QPushButton* dspUpdateAction_ = nullptr;
    QPushButton* identityAction_ = nullptr;
    QPushButton* mcuUpdateAction_ = nullptr;
    QPushButton* startButton_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    StatusBar* statusBar_ = nullptr;
    QAction* imageDumpAction_ = nullptr;
    QAction* trafficLogAction_ = nullptr;
    QTimer* replyGateTimer_ = nullptr;
    QTimer* resetDisconnectTimer_ = nullptr;
    QTimer* dspStartTimer_ = nullptr;
    QTimer* bootModeWaitTimer_ = nullptr;
    QTimer* runStepTimer_ = nullptr;
    QTimer* refusalDisconnectTimer_ = nullptr;
    QTimer* bootLoaderFallbackTimer_ = nullptr;

    // Workflow fields: all zero or none when the window is created.
    std::unique_ptr<LinkConnection> link_;
    std::array<std::uint8_t, kImageBufferBytes> imageBuffer{};
    UpdateStep step_ = UpdateStep::Idle;
    std::int32_t ispSequence = 0;
    std::int32_t progressValue = 0;
    std::uint32_t deviceId = 0;
    std::uint32_t configWord1 = 0;
    std::uint32_t configWord2 = 0;
    std::int32_t imageLength = 0;
    std::int32_t imageOffset = 0;
    std::uint32_t expectedEcho = 0;
    std::uint8_t replyGate_ = 0;
    std::int32_t dspBlockIndex = 0;
    std::int32_t dspBlockCount = 0;
    std::array<std::uint8_t, kParameterBlockBytes> parameterBlock{};
    std::array<std::uint8_t, 8> scrambleBytes{};
    std::uint32_t dspScrambleWord = 0;
    std::int32_t parameterReplies = 0;
    std::uint32_t mcuUpdateRunning_ = 0;
    std::uint32_t followUp_ = 0;
    std::uint32_t unitRejected = 0;
    std::uint32_t useImageB = 0;
    HidDevice* unit_ = nullptr;
    std::unique_ptr<HidDeviceManager> deviceManager_;

    // The repository's placeholder firmware is sent only to virtual units.
    void SetPlaceholderFirmwareAllowed(bool allowed) { placeholderAllowed_ = allowed; }

    // The images the update sends; the built-in set unless another is given.
    // The set must outlive the window.
    void SetFirmware(const FirmwareSet& firmware);
    const FirmwareSet& Firmware() const { return *firmware_; }

  signals:
    // A unit was found and is held; emitted on every detection, in either mode.
    void UnitFound(const UnitSummary& unit);
    // The update entered a phase; totalBlocks is the progress bar's range for
    // the MCU and DSP transfers and 0 for the others. The bar's value then
    // counts the blocks.
    void PhaseStarted(UpdatePhase phase, int totalBlocks);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void BuildControls();
    void EnterPhase(UpdatePhase phase);
    void ShowUnit(const HidDevice& device);
    void ConnectHandlers();
    void Report(Outcome outcome);
    // Stores a new link; each one gets the next connection serial.
    LinkConnection* AdoptLink(std::unique_ptr<LinkConnection> fresh);
    std::unique_ptr<LinkConnection> MakeLink();
    // Opens link_ with the writer to the unit held now and the window's sink.
    bool OpenLink();
    // Writes to unit's device through the write handle and report length it
    // has now, logging each frame; it reads nothing of the window's, so the
    // link's worker may call it without any lock of ours. Writes nothing
    // without a unit.
    static ReportWriter MakeReportWriter(HidDevice* unit, TrafficLogWindow* trafficLog);
    bool OpenRunModeConnection();
    void HandleIdleReply(const Packet& reply);
    void HandleRunModeReply(const Packet& reply);
    void HandleBootReply(const Bytes& bytes, const Packet& reply);
    void HandleParameterReply(const Packet& reply);
    void RejectUnit(const std::string& message);
    void AcceptUnit();
    void ShowTrafficLog();
    void ShowImageDump();
    void ReportException(const std::string& text);
    void ReportAccessProblems();

    WindowThreadHandOff& handOff_;
    TrafficLogWindow* trafficLogWindow_ = nullptr;
    ImageDumpDialog* imageDumpDialog_ = nullptr;
    MessagePresenter presenter_;
    LinkFactory linkFactory_;
    std::function<void(Outcome)> outcomeObserver_;
    std::function<void(const std::vector<HidUnavailableDevice>&)> accessProblemObserver_;
    std::vector<HidUnavailableDevice> accessProblems_;
    bool placeholderAllowed_ = false;
    const FirmwareSet* firmware_;
    bool destroying_ = false;

    // unit_ is read by WriteReport, which any thread may call. The
    // window's thread changes it only under this lock; the worker holds it
    // just long enough to take the device's write handle, never across a
    // write, and neither thread waits for the other while holding it.
    std::mutex deviceMutex_;
    void SetHeldDevice(HidDevice* device);
    // The writer a link opened now gets: to the device held, made when it
    // was checked out; it writes nothing while none is held.
    ReportWriter unitWriter_ = MakeReportWriter(nullptr, nullptr);

    // Each stored link gets a serial, so a disconnect timer ends only the
    // connection it was started for.
    std::uint64_t connectionSerial_ = 0;
    std::uint64_t waitDisconnectSerial_ = 0;
    std::uint64_t wrongDisconnectSerial_ = 0;

    // When the reply gate's delay runs out. The window's thread can be woken
    // by a report just after that moment, before Qt has delivered replyGateTimer_'s
    // event; the report is handled first and would be dropped, and the step
    // would wait for the boot loader's next repeat. Set while replyGateTimer_ runs.
    bool gateDeadlineSet_ = false;
    std::chrono::steady_clock::time_point gateDeadline_{};

    // The boot loader repeats its latest reply until it has processed the
    // next block: a reply echoing the block before the current one is that
    // repeat, not a failed step, until a second has passed without a fresh one.
    bool hasPriorEcho_ = false;
    std::uint32_t priorEcho_ = 0;
    bool staleSeen_ = false;
    std::int64_t staleSinceMs_ = 0;
};
