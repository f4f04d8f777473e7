// Finding the unit, holding its device while it is attached, and carrying
// the reports between the device and the link.
#include "diagnostics/TrafficLogWindow.h"
#include "hid/ErrnoText.h"
#include "hid/HidDevice.h"
#include "hid/HidDeviceManager.h"
#include "hid/HidDeviceSource.h"
#include "hid/HidFile.h"
#include "protocol/InputReport.h"
#include "protocol/TrafficLine.h"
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

bool IsUnit(const HidDevice* device, std::uint16_t product) {
    return device != nullptr && device->Attributes().VendorID == kVendor &&
           device->Attributes().ProductID == product;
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
    unitWriter_ = MakeReportWriter(device, trafficLogWindow_);
    std::lock_guard lock(deviceMutex_);
    unit_ = device;
}

void UpdaterWindow::OnDevicesChanged(QObject* /*Sender*/) {
    // The system's device-change notification reaches the window here too:
    // with no unit held it shows the no-device state before the scan's
    // enumeration finds whatever is attached now.
    DeviceChangeFilter();
    if (deviceManager_) deviceManager_->Enumerate();
    ReportAccessProblems();
}

void UpdaterWindow::SetAccessProblemObserver(
    std::function<void(const std::vector<HidUnavailableDevice>&)> observer) {
    accessProblemObserver_ = std::move(observer);
}

void UpdaterWindow::ReportAccessProblems() {
    if (!deviceManager_) return;
    // Only KESTRA units concern the user here; other HID devices the user
    // may not open are nobody's business.
    std::vector<HidUnavailableDevice> now;
    for (const HidUnavailableDevice& entry : deviceManager_->UnavailableDevices()) {
        if (entry.vendorId == kVendor &&
            (entry.productId == kRunModeProduct || entry.productId == kUpdateModeProduct)) {
            now.push_back(entry);
        }
    }
    auto same = [](const HidUnavailableDevice& a, const HidUnavailableDevice& b) {
        return a.SameProblemAs(b);
    };
    if (std::equal(now.begin(), now.end(), accessProblems_.begin(), accessProblems_.end(), same)) {
        return;
    }
    std::vector<std::string> news;
    for (const HidUnavailableDevice& entry : now) {
        if (std::none_of(accessProblems_.begin(), accessProblems_.end(),
                         [&](const HidUnavailableDevice& old) { return same(old, entry); })) {
            news.push_back(entry.Describe());
        }
    }
    accessProblems_ = now;
    // After the scan's handler: a message box must not hold a scan open.
    QTimer::singleShot(0, this, [this, news, now] {
        for (const std::string& text : news) ShowMessage(MessageKind::Error, "KESTRA unit " + text);
        if (accessProblemObserver_) accessProblemObserver_(now);
    });
}

void UpdaterWindow::ShowUnit(const HidDevice& device) {
    const HidDeviceInfo& info = device.PnPInfo();
    UnitSummary unit;
    unit.product = info.FriendlyName.empty() ? info.DeviceDescr : info.FriendlyName;
    unit.version = device.Attributes().VersionNumber;
    unit.port = info.DevicePath;
    // hidraw's node says nothing about the socket it is plugged into; HID_PHYS does.
    if (!info.LocationInfo.empty() && info.DevicePath.rfind(info.LocationInfo, 0) != 0)
        unit.port += " (" + info.LocationInfo + ")";
    unit.bootLoader = IsUnit(&device, kUpdateModeProduct);
    // Beside the panels, not in them: their texts are what the workflow shows.
    statusBar_->setToolTip(QStringLiteral("%1, version %2.%3, at %4")
                               .arg(QString::fromStdString(unit.product))
                               .arg(unit.version >> 8, 0, 16)
                               .arg(unit.version & 0xFF, 2, 16, QLatin1Char('0'))
                               .arg(QString::fromStdString(unit.port)));
    emit UnitFound(unit);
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
        ShowUnit(*device);
        dspUpdateAction_->setEnabled(false);
        if (mcuUpdateRunning_ == 0) startButton_->setEnabled(true);
    } else if (IsUnit(HidDev, kRunModeProduct)) {
        HidDevice* device = HidDev;
        if (!deviceManager_->CheckOutByIndex(device, Idx)) return true;
        SetHeldDevice(device);
        statusBar_->SetPanelText(1, "Detect Run HID");
        ShowUnit(*device);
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
    statusBar_->setToolTip(QString());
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
    const std::span<const std::uint8_t> report(bytes, bytes == nullptr ? 0 : Size);
    const auto taken = report.first(ReportReplyBytes(report));
    // Logged before the link sees it: the link may answer with the next
    // command at once, and the log must show the reply first.
    if (trafficLogWindow_ != nullptr) {
        trafficLogWindow_->AddTrafficLine(TrafficLine(TrafficDirection::Read, ReportID, taken));
    }
    link_->Receive(taken.data(), static_cast<int>(taken.size()));
}

void UpdaterWindow::OnReadError(HidDevice* /*HidDev*/, std::uint32_t Error) {
    ShowMessage(MessageKind::Information,
                "READ ERROR: " + std::system_category().message(static_cast<int>(Error)));
}

namespace {

// One output report holding frame, and its traffic line. The line is logged
// before the write: the reader thread logs the unit's reply as soon as it
// arrives, and the log must show the command first. A failed write is not
// retried: the missing reply stalls the step, as a lost report would. It is
// logged so the stall can be explained.
void WriteFrame(const HidFilePtr& file, std::size_t reportLength,
                std::span<const std::uint8_t> frame, TrafficLogWindow* trafficLog) {
    if (reportLength == 0) return;
    const Bytes report = BuildOutputReport(frame, reportLength);
    if (trafficLog != nullptr) {
        trafficLog->AddTrafficLine(TrafficLine(TrafficDirection::Write, report[0], frame));
    }
    std::size_t written = 0;
    if (!file || !file->WriteReport(report.data(), report.size(), written)) {
        qCWarning(lcWorkflow) << "output report not written:" << ErrnoText(errno).c_str();
    }
}

}  // namespace

ReportWriter UpdaterWindow::MakeReportWriter(HidDevice* unit, TrafficLogWindow* trafficLog) {
    if (unit == nullptr) return [](std::span<const std::uint8_t>) {};
    // The handle outlives a device checked in meanwhile; a write then fails
    // like one to a vanished node. The traffic line is queued, never waited for.
    return [file = unit->WriteHandle(), reportLength = unit->GetCaps().OutputReportByteLength,
            trafficLog](std::span<const std::uint8_t> frame) {
        WriteFrame(file, reportLength, frame, trafficLog);
    };
}

void UpdaterWindow::WriteReport(const std::uint8_t* bytes, int count) {
    // deviceMutex_ is held only to take the device's report length and
    // write handle; the write itself runs without it.
    if (bytes == nullptr || count < 0) return;
    HidFilePtr file;
    std::size_t reportLength = 0;
    {
        std::lock_guard lock(deviceMutex_);
        if (unit_ == nullptr) return;
        reportLength = unit_->GetCaps().OutputReportByteLength;
        file = unit_->WriteHandle();
    }
    WriteFrame(file, reportLength,
               std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(count)),
               trafficLogWindow_);
}
