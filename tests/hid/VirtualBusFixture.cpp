/*
 * Drives HID device manager tests over a virtual bus. Each test attaches named virtual devices,
 * then starts a controller that scans the bus directory or uses a supplied backend. The test then
 * pumps the Qt event loop until the count of OnDeviceChange calls reaches a target. Every device
 * logs each output the host writes to it, under its own shared mutex, and can echo that output
 * back as an input report. Teardown runs in a set order: first the controller, then the
 * checked-out devices, then the bus devices, and last the hand-off that the controller was built
 * on.
 */
#include "VirtualBusFixture.h"

namespace hidtest {

// Unlike PumpUntil this has no exit condition, so it always spends the full time; each
// processEvents call waits at most 10 ms for events.
void PumpFor(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

std::size_t TestDevice::ReceivedCount() const {
    // The bus callback set up in Reattach appends to the log under this same mutex, so reading the
    // size needs the lock too.
    std::lock_guard lock(*receivedMutex);
    return received->size();
}

VirtualBusFixture::VirtualBusFixture() { handOff_ = std::make_unique<WindowThreadHandOff>(); }

VirtualBusFixture::~VirtualBusFixture() {
    // Devices still checked out belong to the test, as they would to the
    // window: unplugged by the controller's end, then given up here.
    std::vector<HidDevice*> held;
    if (controller_) {
        for (HidDevice* device : controller_->DeviceList()) {
            if (device->CheckedOut()) held.push_back(device);
        }
    }
    // The controller is destroyed before the held devices are deleted and before handOff_ is
    // reset, because it was built on a reference to *handOff_.
    controller_.reset();
    for (HidDevice* device : held) delete device;
    devices_.clear();
    handOff_.reset();
}

void VirtualBusFixture::StartController(std::shared_ptr<HidBackend> backend) {
    if (backend != nullptr) {
        controller_ = std::make_unique<HidDeviceManager>(*handOff_, std::move(backend));
    } else {
        controller_ = std::make_unique<HidDeviceManager>(
            *handOff_, HidDeviceSource{HidDeviceSource::VirtualBus, busDir_.Path()});
    }
    // Every notification is counted, including the one from the first scan, so changes_ is at
    // least 1 once StartController returns.
    controller_->OnDeviceChange = [this](QObject* sender) {
        EXPECT_EQ(sender, controller_.get());
        ++changes_;
    };
    // ASSERT_TRUE returns from this void method on failure, so a test that calls it should not go
    // on assuming a controller scan happened.
    ASSERT_TRUE(WaitForChanges(1));
}

bool VirtualBusFixture::WaitForChanges(int count) {
    return PumpUntil([&] { return changes_ >= count; });
}

TestDevice& VirtualBusFixture::Attach(const std::string& name, std::uint16_t product,
                                      const std::vector<std::uint8_t>& descriptor,
                                      bool waitForScan) {
    VirtualDeviceIdentity identity;
    identity.vendor = kVendor;
    identity.product = product;
    identity.version = 0x0104;
    identity.manufacturer = "Kestra Audio";
    identity.productName = "KESTRA " + name;
    identity.serial = "SN-" + name;
    identity.reportDescriptor = descriptor;
    // The identity is stored by name so that Reattach can present the same device again.
    identities_[name] = identity;
    TestDevice& device = devices_[name];
    device.bus = std::make_unique<VirtualBusDevice>(busDir_.Path(), name);
    device.received = std::make_shared<std::vector<std::vector<std::uint8_t>>>();
    device.receivedMutex = std::make_shared<std::mutex>();
    device.echo = std::make_shared<std::atomic<bool>>(false);
    Reattach(name, waitForScan);
    return device;
}

void VirtualBusFixture::Reattach(const std::string& name, bool waitForScan) {
    TestDevice& device = devices_.at(name);
    const int before = changes_;
    std::string error;
    // The callback captures its own copies of the shared pointers, not the TestDevice, so it keeps
    // the log, the lock and the echo flag alive on its own.
    auto received = device.received;
    auto mutex = device.receivedMutex;
    auto echo = device.echo;
    VirtualBusDevice* bus = device.bus.get();
    ASSERT_TRUE(device.bus->Attach(
        identities_.at(name),
        [received, mutex, echo, bus](const std::uint8_t* data, std::size_t size) {
            {
                std::lock_guard lock(*mutex);
                received->emplace_back(data, data + size);
            }
            // Echo drops the leading byte and sends the rest as input, so a write of 65 bytes
            // comes back as 64; writes of one byte or less are never echoed.
            if (*echo && size > 1) bus->SendInputReport(data + 1, size - 1);
        },
        &error))
        << error;
    if (waitForScan && controller_) {
        // A new change alone is not enough: the device must also be listed as plugged in, because
        // that change may have come from another event.
        ASSERT_TRUE(PumpUntil([&] { return changes_ > before && IndexOf(name) >= 0; }))
            << "no scan listed " << name;
    }
}

void VirtualBusFixture::Detach(const std::string& name, bool waitForScan) {
    const int before = changes_;
    devices_.at(name).bus->Detach();
    if (waitForScan && controller_) {
        // This waits only for one more change; it does not check that the device has left the
        // list.
        ASSERT_TRUE(WaitForChanges(before + 1));
    }
}

// Returns the position in the controller's list of the plugged-in entry whose instance matches the
// named bus device. It returns -1 when there is no controller, the name is unknown or nothing
// matches.
int VirtualBusFixture::IndexOf(const std::string& name) const {
    if (!controller_) return -1;
    const auto it = devices_.find(name);
    if (it == devices_.end()) return -1;
    const auto& list = controller_->DeviceList();
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i]->PluggedIn() &&
            list[i]->PnPInfo().DeviceInstance == it->second.bus->Instance()) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace hidtest
