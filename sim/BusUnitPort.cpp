/*
 * Connects the unit model to a virtual bus. SetBusDir must come first to create the device; each
 * Join then attaches it under the mode's identity, and Leave and Send act on the same device.
 */
#include "sim/BusUnitPort.h"

#include "sim/UnitIdentity.h"

BusUnitPort::BusUnitPort(const UnitOptions& options, VirtualBusDevice::OutputHandler handler)
    : options_(options), handler_(std::move(handler)) {}

// The same directory keeps the current device; a different one replaces and destroys it.
void BusUnitPort::SetBusDir(const std::string& busDir) {
    if (device_ && device_->BusDir() == busDir) return;
    device_ = std::make_unique<VirtualBusDevice>(busDir, options_.deviceName);
}

bool BusUnitPort::Join(UnitMode mode, std::uint64_t* instance, std::string* error) {
    if (!device_) {
        *error = "no bus directory given";
        return false;
    }
    if (!device_->Attach(UnitIdentity(options_, mode), handler_, error)) return false;
    *instance = device_->Instance();
    return true;
}

void BusUnitPort::Leave() {
    if (device_) device_->Detach();
}

void BusUnitPort::Send(const std::uint8_t* report, std::size_t size) {
    if (device_) device_->SendInputReport(report, size);
}
