#pragma once

#include "sim/UnitMode.h"
#include "sim/UnitOptions.h"
#include "sim/bus/VirtualDeviceIdentity.h"

#include <cstdint>
#include <vector>

// The unit's HID report descriptor, the same in both modes: vendor-defined
// usage page 0xFF00, one 64-byte input and one 64-byte output report, no
// report IDs.
const std::vector<std::uint8_t>& UnitReportDescriptor();

// What the unit shows the bus in a mode.
VirtualDeviceIdentity UnitIdentity(const UnitOptions& options, UnitMode mode);
