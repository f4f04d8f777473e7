// Finding the unit, holding its device while it is attached, and carrying
// the reports between the device and the link.
#include "diagnostics/TrafficLogWindow.h"
#include "hid/HidDevice.h"
#include "hid/HidDeviceManager.h"
#include "hid/HidDeviceSource.h"
#include "hid/HidFile.h"
#include "workflow/StatusBar.h"
#include "workflow/TfmIsp.h"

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

void TfmIsp::CreateDeviceController(const HidDeviceSource& source) {
    HidCtl = std::make_unique<HidDeviceManager>(handOff_, source);
    // The controller's events run on this thread; each goes through
    // RunHandler so an exception ends only that handler.
    HidCtl->OnEnumerate = [this](HidDevice* HidDev, int Idx) {
        bool goOn = true;
        RunHandler([&] { goOn = HidCtlEnumerate(HidDev, Idx); });
        return goOn;
    };
    HidCtl->OnDeviceUnplug = [this](HidDevice* HidDev) {
        RunHandler([&] { HidCtlDeviceUnplug(HidDev); });
    };
    HidCtl->OnDeviceData = [this](HidDevice* HidDev, std::uint8_t ReportID, const void* Data,
                                  std::uint16_t Size) {
        RunHandler([&] { HidCtlDeviceData(HidDev, ReportID, Data, Size); });
    };
    HidCtl->OnDeviceDataError = [this](HidDevice* HidDev, std::uint32_t Error) {
        RunHandler([&] { HidCtlDeviceDataError(HidDev, Error); });
    };
    HidCtl->OnDeviceChange = [this](QObject* Sender) {
        RunHandler([&] { HidCtlDeviceChange(Sender); });
    };
}

void TfmIsp::SetHeldDevice(HidDevice* device) {
    std::lock_guard lock(deviceMutex_);
    hidDevice = device;
}

void TfmIsp::HidCtlDeviceChange(QObject* /*Sender*/) {
    // The system's device-change notification reaches the window here too:
    // with no unit held it shows the no-device state before the scan's
    // enumeration finds whatever is attached now.
    DeviceChangeFilter();
    if (HidCtl) HidCtl->Enumerate();
}

bool TfmIsp::HidCtlEnumerate(HidDevice* HidDev, int Idx) {
    // One unit at a time: a second one is left alone rather than replacing
    // (and losing track of) the one held.
    if (hidDevice != nullptr || !HidCtl) return true;
    if (IsUnit(HidDev, kUpdateModeProduct)) {
        HidDevice* device = HidDev;
        if (!HidCtl->CheckOutByIndex(device, Idx)) return true;
        SetHeldDevice(device);
        sbStatus->SetPanelText(1, "Detect Update HID");
        bnDspPorgram->setEnabled(false);
        if (mcuProgramming == 0) btnStartProgram->setEnabled(true);
    } else if (IsUnit(HidDev, kRunModeProduct)) {
        HidDevice* device = HidDev;
        if (!HidCtl->CheckOutByIndex(device, Idx)) return true;
        SetHeldDevice(device);
        sbStatus->SetPanelText(1, "Detect Run HID");
        if (followUpPhase == 0) {
            btnStartProgram->setEnabled(true);
        } else if (followUpPhase == 3) {
            bnSecurity->setEnabled(true);
            bnSecurityClick();
        }
    }
    return true;
}

void TfmIsp::HidCtlDeviceUnplug(HidDevice* HidDev) {
    if (!IsUnit(HidDev, kUpdateModeProduct) && !IsUnit(HidDev, kRunModeProduct)) return;
    if (HidDev == hidDevice) SetHeldDevice(nullptr);
    if (destroying_ || !HidCtl) {
        // The window is going: the device is ours since its check-out and
        // nobody else will take it back.
        delete HidDev;
        return;
    }
    HidDevice* device = HidDev;
    HidCtl->CheckIn(device);
    sbStatus->SetPanelText(1, "No Device");
    bnDspPorgram->setEnabled(false);
    btnStartProgram->setEnabled(false);
    EndConnection();
}

void TfmIsp::HidCtlDeviceData(HidDevice* /*HidDev*/, std::uint8_t ReportID, const void* Data,
                              std::uint16_t Size) {
    // A report after the gate's delay has run out passes, even when it is
    // handled before tmUsbWait's event: the delay sets the pace, not the
    // moment the event loop gets round to the timer.
    if (replyGate == 0 && gateDeadlineSet_ && std::chrono::steady_clock::now() >= gateDeadline_) {
        tmUsbWaitTimer();
    }
    if (replyGate == 0) return;
    // The gate timer of a boot step can open it after the connection ended.
    if (!link) return;
    if (controllerState >= Connect) replyGate = 0;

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
    link->Receive(copy, static_cast<int>(n));
    if (trafficLogWindow_ != nullptr) trafficLogWindow_->AddTrafficLine(std::move(line));
}

void TfmIsp::HidCtlDeviceDataError(HidDevice* /*HidDev*/, std::uint32_t Error) {
    ShowMessage(MessageKind::Information,
                "READ ERROR: " + std::system_category().message(static_cast<int>(Error)));
}

void TfmIsp::WriteReport(const std::uint8_t* bytes, int count) {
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
        if (hidDevice == nullptr) return;
        reportLength = hidDevice->GetCaps().OutputReportByteLength;
        file = hidDevice->WriteHandle();
    }
    if (reportLength == 0) return;

    // Report ID 0, then the frame, cut at the report length; zero padding.
    std::vector<std::uint8_t> report(std::max<std::size_t>(reportLength, 100), 0);
    const std::size_t frameBytes =
        std::min<std::size_t>(static_cast<std::size_t>(count), reportLength - 1);
    std::memcpy(report.data() + 1, bytes, frameBytes);
    std::size_t written = 0;
    // A failed write is not retried: the missing reply stalls the step, as
    // a lost report would. It is logged so the stall can be explained.
    if (!file || !file->WriteReport(report.data(), reportLength, written)) {
        qCWarning(lcWorkflow) << "output report not written:" << std::strerror(errno);
    }

    std::string line = LineStart('W', report[0]);
    for (int i = 0; i < count; ++i) AppendHex(line, bytes[i]);
    if (trafficLogWindow_ != nullptr) trafficLogWindow_->AddTrafficLine(std::move(line));
}
