/*
 * Sets up and tears down the controller and runs the callbacks about one device. Each constructor
 * binds the libraries its source needs and passes a backend to Start, which routes the change feed
 * and a one-second timer into EventPipe and queues the first scan behind the window's loop. The
 * handler setters give a new handler only to devices that still carry the previous assignment,
 * which they track with tokens. The arrival and removal callbacks mark the device as inside an
 * event call, and clear that mark only if the device still exists afterwards.
 */
#include "hid/HidDeviceManager.h"

#include "hid/HidBinding.h"
#include "hid/HidChangeMonitor.h"
#include "hid/HidLog.h"
#include "hid/HidrawBackend.h"
#include "hid/UdevBinding.h"
#include "hid/VirtualBusBackend.h"

#include <QMetaObject>

#include <utility>

namespace {

// Any kind other than VirtualBus gets the hidraw backend.
std::shared_ptr<HidBackend> MakeBackend(const HidDeviceSource& source) {
    if (source.kind == HidDeviceSource::VirtualBus) {
        return std::make_shared<VirtualBusBackend>(source.busDir);
    }
    return std::make_shared<HidrawBackend>();
}

}  // namespace

HidDeviceManager::HidDeviceManager(WindowThreadHandOff& handOff, HidDeviceSource source,
                                   QObject* parent)
    : QObject(parent), handOff_(handOff), source_(std::move(source)) {
    // The system source needs libudev to list and watch devices; the virtual
    // bus needs only the HID functions.
    if (source_.kind == HidDeviceSource::System) {
        setupApiBound_ = LoadSetupApi();
        if (setupApiBound_) LoadHid();
    } else {
        LoadHid();
    }
    if (!IsHidLoaded()) {
        qCWarning(lcHid) << "the HID functions cannot be bound; no device will be found";
        return;
    }
    Start(MakeBackend(source_));
}

// An injected backend is labelled VirtualBus, so only the HID functions are bound, never libudev,
// and setupApiBound_ stays false.
HidDeviceManager::HidDeviceManager(WindowThreadHandOff& handOff,
                                   std::shared_ptr<HidBackend> backend, QObject* parent)
    : QObject(parent), handOff_(handOff), source_{HidDeviceSource::VirtualBus, {}} {
    LoadHid();
    if (!IsHidLoaded()) {
        qCWarning(lcHid) << "the HID functions cannot be bound; no device will be found";
        return;
    }
    Start(std::move(backend));
}

void HidDeviceManager::Start(std::shared_ptr<HidBackend> backend) {
    backend_ = std::move(backend);
    if (auto* getGuid = Hid.HidD_GetHidGuid.get()) getGuid(&interfaceClassGuid_);
    if (auto feed = backend_->OpenChangeFeed()) {
        // Each feed notification reaches EventPipe with parameter 0, the same as a timer tick.
        monitor_ = std::make_unique<HidChangeMonitor>(std::move(feed), [this] { EventPipe(0); });
    } else {
        qCWarning(lcHid) << "device changes cannot be watched; devices are looked for once";
    }
    inUseRescanTimer_ = new QTimer(this);
    inUseRescanTimer_->setInterval(1000);
    connect(inUseRescanTimer_, &QTimer::timeout, this, [this] { EventPipe(0); });
    // No device is looked at now: the first scan runs once the window's loop
    // turns, after the owner has assigned its handlers.
    QMetaObject::invokeMethod(
        this, [this] { EventPipe(kFirstScanParam); }, Qt::QueuedConnection);
}

HidDeviceManager::~HidDeviceManager() {
    // The owner's handlers are cleared first, so nothing done during teardown reaches them.
    OnDeviceChange = nullptr;
    OnDeviceUnplug = nullptr;
    OnEnumerate = nullptr;
    // The monitor goes before the devices, so no change notification can arrive while the list is
    // being dismantled.
    monitor_.reset();

    // Each device is touched only up to its own unplug call: the holder's
    // handler may check it in, which destroys it.
    const std::vector<HidDevice*> devices = std::exchange(deviceList_, {});
    for (HidDevice* device : devices) {
        // The holder's unplug handler then sees a device without a controller, and CheckOut fails
        // for it.
        device->controller_ = nullptr;
        if (device->CheckedOut()) {
            // The holder keeps the device, but its reader ends here: it must
            // not outlive the bindings released below.
            device->StopThread();
            device->DoUnplug();
        } else {
            delete device;
        }
    }
    // The reference is given back whenever it was taken, also when the HID
    // functions failed to bind after it.
    if (setupApiBound_) UnloadSetupApi();
    // This runs unconditionally because every constructor path calls LoadHid.
    UnloadHid();
}

// --- event setters

void HidDeviceManager::SetOnDeviceData(HidReportHandler handler) {
    // Example: with nextEventToken_ 5 and dataEventToken_ 2, devices at token 2 get the handler
    // and move to 5, while a device at token 0 is skipped.
    const std::uint64_t token = nextEventToken_++;
    for (HidDevice* device : deviceList_) {
        if (device->dataEventToken_ != dataEventToken_) continue;
        device->SetDataEvent(handler);
        device->dataEventToken_ = token;
    }
    OnDeviceData = std::move(handler);
    dataEventToken_ = token;
}

void HidDeviceManager::SetOnDeviceDataError(HidReadErrorHandler handler) {
    const std::uint64_t token = nextEventToken_++;
    for (HidDevice* device : deviceList_) {
        if (device->dataErrorEventToken_ != dataErrorEventToken_) continue;
        device->SetDataErrorEvent(handler);
        device->dataErrorEventToken_ = token;
    }
    OnDeviceDataError = std::move(handler);
    dataErrorEventToken_ = token;
}

void HidDeviceManager::SetOnDeviceUnplug(HidPlugHandler handler) {
    const std::uint64_t token = nextEventToken_++;
    for (HidDevice* device : deviceList_) {
        if (device->unplugEventToken_ != unplugEventToken_) continue;
        device->SetUnplugEvent(handler);
        device->unplugEventToken_ = token;
    }
    OnDeviceUnplug = std::move(handler);
    unplugEventToken_ = token;
}

void HidDeviceManager::SetOnDeviceChange(HidListChangedHandler handler) {
    OnDeviceChange = std::move(handler);
    DeviceChange();
}

void HidDeviceManager::SetDevThreadSleepTime(int milliseconds) {
    // Only devices still on the old default follow the new one. With a change from 100 to 50, a
    // device at 100 moves to 50 and one at 200 stays. An out-of-range value is rejected by each
    // device but still becomes the default.
    if (milliseconds == devThreadSleepTime_) return;
    for (HidDevice* device : deviceList_) {
        if (device->ThreadSleepTime() == devThreadSleepTime_) {
            device->SetThreadSleepTime(milliseconds);
        }
    }
    devThreadSleepTime_ = milliseconds;
}

std::string HidDeviceManager::HidVersion() { return SetupApiLibraryVersion(); }

void HidDeviceManager::WarnOnce(const std::string& key, const std::string& message) {
    // insert reports a new key only the first time it is seen, so each key warns once.
    if (warned_.insert(key).second) qCWarning(lcHid) << message.c_str();
}

// --- events about one device

bool HidDeviceManager::IsListed(const HidDevice* device, std::uint64_t serial) const {
    for (const HidDevice* listed : deviceList_) {
        // The serial is checked as well as the address, so a new device allocated at a destroyed
        // one's address does not match.
        if (listed == device && listed->serial_ == serial) return true;
    }
    return false;
}

void HidDeviceManager::CloseAllHandles(HidDevice* device) {
    device->CloseFile();
    device->CloseFileEx(HidOpenMode::Read);
    device->CloseFileEx(HidOpenMode::Write);
}

void HidDeviceManager::DoArrival(HidDevice* device) {
    if (!OnArrival) return;
    const std::uint64_t serial = device->serial_;
    // While this flag is set, IsAccessible holds for a device that is not checked out, so the
    // handler may open it and query it.
    device->inEventCall_ = true;
    OnArrival(device);
    // The handler may check the device in and destroy it. The flag is cleared only if the same
    // device is still listed.
    if (IsListed(device, serial)) device->inEventCall_ = false;
}

void HidDeviceManager::DoRemoval(HidDevice* device) {
    if (!OnRemoval) return;
    const std::uint64_t serial = device->serial_;
    device->inEventCall_ = true;
    OnRemoval(device);
    if (IsListed(device, serial)) device->inEventCall_ = false;
}

void HidDeviceManager::DoDeviceChange() {
    if (OnDeviceChange) OnDeviceChange(this);
}
