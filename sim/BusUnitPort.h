#pragma once

#include "sim/UnitOptions.h"
#include "sim/UnitPort.h"
#include "sim/bus/VirtualBusDevice.h"

#include <memory>
#include <string>

// The unit's port on a virtual bus directory: each Join attaches the bus
// device anew under the mode's identity, so the host sees a new instance.
class BusUnitPort : public UnitPort {
  public:
    // handler receives the host's output reports on the bus's service thread.
    BusUnitPort(const UnitOptions& options, VirtualBusDevice::OutputHandler handler);

    // Where the next Join attaches; only while not on a bus.
    void SetBusDir(const std::string& busDir);

    bool Join(UnitMode mode, std::uint64_t* instance, std::string* error) override;
    void Leave() override;
    void Send(const std::uint8_t* report, std::size_t size) override;

  private:
    const UnitOptions& options_;
    VirtualBusDevice::OutputHandler handler_;
    std::unique_ptr<VirtualBusDevice> device_;
};
