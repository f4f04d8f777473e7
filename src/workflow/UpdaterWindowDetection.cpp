// Finding the unit, holding its device while it is attached, and carrying
// the reports between the device and the link.
#include "diagnostics/TrafficLogWindow.h"
#include "hid/ErrnoText.h"
#include "hid/HidDevice.h"
#include "hid/HidDeviceManager.h"
#include "hid/HidDeviceSource.h"
#include "hid/HidFile.h"
#include "workflow/StatusBar.h"
#include "workflow/UpdaterWindow.h"

#include <QLoggingCategory>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcWorkflow)

namespace {

constexpr std::uint16_t kVendor = 0x0168;
constexpr std::uint16_t kUpdateModeProduct = 0x0904;
constexpr std::uint16_t kRunModeProduct = 0x0821;
constexpr std::size_t kInputDataBytes = 64;

bool IsUnit(const HidDevice* device, std::uint16_t product) {
    return device != nullptr && device->Attributes().VendorID == kVendor &&
           device->Attributes().ProductID == product;
}

void AppendHex(std::string& line, std::uint8_t b) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X ", b);
    line += text;
}

std::string LineStart(char direction, std::uint8_t reportId) {
    char text[8];
    std::snprintf(text, sizeof text, "%c %02X  ", direction, reportId);
    return text;
}

}  // namespace

void UpdaterWindow::CreateDeviceController(const HidDeviceSource& source) {
    deviceManager_ = std::make_unique<HidDeviceManager>(handOff_, source);
    // The controller's events run on this thread; each goes through
    // RunHandler so an exception ends only that handler.
    deviceManager_->OnEnumerate = [this](HidDevice* HidDev, int Idx) {
        bool goOn = true;
        RunHandler([&] { goOn = OnDeviceListed(HidDev, Idx); });
        return goOn;
    };
    deviceManager_->OnDeviceUnplug = [this](HidDevice* HidDev) {
        RunHandler([&] { OnDeviceUnplugged(HidDev); });
    };
    deviceManager_->OnDeviceData = [this](HidDevice* HidDev, std::uint8_t ReportID,
                                          const void* Data, std::uint16_t Size) {
        RunHandler([&] { OnReport(HidDev, ReportID, Data, Size); });
    };
    deviceManager_->OnDeviceDataError = [this](HidDevice* HidDev, std::uint32_t Error) {
        RunHandler([&] { OnReadError(HidDev, Error); });
    };
    deviceManager_->OnDeviceChange = [this](QObject* Sender) {
        RunHandler([&] { OnDevicesChanged(Sender); });
    };
}

void UpdaterWindow::SetHeldDevice(HidDevice* device) {
    std::lock_guard lock(deviceMutex_);
    unit_ = device;
}

void UpdaterWindow::OnDevicesChanged(QObject* /*Sender*/) {
    // The system's device-change notification reaches the window here too:
    // with no unit held it shows the no-device state before the scan's
    // enumeration finds whatever is attached now.
    DeviceChangeFilter();
    if (deviceManager_) deviceManager_->Enumerate();
}

bool UpdaterWindow::OnDeviceListed(HidDevice* HidDev, int Idx) {
    // One unit at a time: a second one is left alone rather than replacing
    // (and losing track of) the one held.
    if (unit_ != nullptr || !deviceManager_) return true;
    if (IsUnit(HidDev, kUpdateModeProduct)) {
        HidDevice* device = HidDev;
        if (!deviceManager_->CheckOutByIndex(device, Idx)) return true;
        SetHeldDevice(device);
        statusBar_->SetPanelText(1, "Detect Update HID");
        dspUpdateAction_->setEnabled(false);
        if (mcuUpdateRunning_ == 0) startButton_->setEnabled(true);
    } else if (IsUnit(HidDev, kRunModeProduct)) {
        HidDevice* device = HidDev;
        if (!deviceManager_->CheckOutByIndex(device, Idx)) return true;
        SetHeldDevice(device);
        statusBar_->SetPanelText(1, "Detect Run HID");
        if (followUp_ == 0) {
            startButton_->setEnabled(true);
        } else if (followUp_ == 3) {
            parameterAction_->setEnabled(true);
            ReadParameterBlock();
        }
    }
    return true;
}

void UpdaterWindow::OnDeviceUnplugged(HidDevice* HidDev) {
    if (!IsUnit(HidDev, kUpdateModeProduct) && !IsUnit(HidDev, kRunModeProduct)) return;
    if (HidDev == unit_) SetHeldDevice(nullptr);
    if (destroying_ || !deviceManager_) {
        // The window is going: the device is ours since its check-out and
        // nobody else will take it back.
        delete HidDev;
        return;
    }
    HidDevice* device = HidDev;
    deviceManager_->CheckIn(device);
    statusBar_->SetPanelText(1, "No Device");
    dspUpdateAction_->setEnabled(false);
    startButton_->setEnabled(false);
    EndConnection();
}

void UpdaterWindow::OnReport(HidDevice* /*HidDev*/, std::uint8_t ReportID, const void* Data,
                             std::uint16_t Size) {
    // A report after the gate's delay has run out passes, even when it is
    // handled before replyGateTimer_'s event: the delay sets the pace, not the
    // moment the event loop gets round to the timer.
    if (replyGate_ == 0 && gateDeadlineSet_ && std::chrono::steady_clock::now() >= gateDeadline_) {
        OnReplyGateTimeout();
    }
    if (replyGate_ == 0) return;
    // The gate timer of a boot step can open it after the connection ended.
    if (!link_) return;
    if (step_ >= UpdateStep::Connect) replyGate_ = 0;

    const auto* bytes = static_cast<const std::uint8_t*>(Data);
    const std::size_t available =
        bytes == nullptr ? 0 : std::min<std::size_t>(Size, kInputDataBytes);
    std::size_t n = available;
    if (available >= 5 && bytes[0] == 0x10 && bytes[1] == 0x02 && bytes[2] == 0x01 &&
        bytes[3] == 0x00) {
        // A framed reply: its length byte (signed) plus the envelope, never
        // more than the report holds.
        const int framed = static_cast<int>(static_cast<std::int8_t>(bytes[4])) + 8;
        n = static_cast<std::size_t>(std::clamp<int>(framed, 0, static_cast<int>(available)));
    }

    std::uint8_t copy[kInputDataBytes];
    std::string line = LineStart('R', ReportID);
    for (std::size_t i = 0; i < n; ++i) {
        copy[i] = bytes[i];
        AppendHex(line, copy[i]);
    }
    // Logged before the link sees it: the link may answer with the next
    // command at once, and the log must show the reply first.
    if (trafficLogWindow_ != nullptr) trafficLogWindow_->AddTrafficLine(std::move(line));
    link_->Receive(copy, static_cast<int>(n));
}

void UpdaterWindow::OnReadError(HidDevice* /*HidDev*/, std::uint32_t Error) {
    ShowMessage(MessageKind::Information,
                "READ ERROR: " + std::system_category().message(static_cast<int>(Error)));
}

void UpdaterWindow::WriteReport(const std::uint8_t* bytes, int count) {
    // Link's worker thread. deviceMutex_ is held only to take the device's
    // report length and write handle; the write itself runs without it, so
    // the window's thread never waits for a slow device. The handle outlives
    // a device checked in meanwhile; the write then fails like one to a
    // vanished node. The traffic line is queued, never waited for.
    if (bytes == nullptr || count < 0) return;
    HidFilePtr file;
    std::size_t reportLength = 0;
    {
        std::lock_guard lock(deviceMutex_);
        if (unit_ == nullptr) return;
        reportLength = unit_->GetCaps().OutputReportByteLength;
        file = unit_->WriteHandle();
    }
    if (reportLength == 0) return;

    // Report ID 0, then the frame, cut at the report length; zero padding.
    std::vector<std::uint8_t> report(std::max<std::size_t>(reportLength, 100), 0);
    const std::size_t frameBytes =
        std::min<std::size_t>(static_cast<std::size_t>(count), reportLength - 1);
    std::memcpy(report.data() + 1, bytes, frameBytes);

    // Logged before it is written: the reader thread logs the unit's reply as
    // soon as it arrives, and the log must show the command first.
    std::string line = LineStart('W', report[0]);
    for (int i = 0; i < count; ++i) AppendHex(line, bytes[i]);
    if (trafficLogWindow_ != nullptr) trafficLogWindow_->AddTrafficLine(std::move(line));

    std::size_t written = 0;
    // A failed write is not retried: the missing reply stalls the step, as
    // a lost report would. It is logged so the stall can be explained.
    if (!file || !file->WriteReport(report.data(), reportLength, written)) {
        qCWarning(lcWorkflow) << "output report not written:" << ErrnoText(errno).c_str();
    }
}
