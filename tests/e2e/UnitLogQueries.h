#pragma once

#include "sim/UnitMode.h"
#include "sim/UnitState.h"

#include <cstddef>
#include <cstdint>

// Questions about what the virtual unit received, from its log.

// Reports the unit received in this mode with this command byte (run mode:
// the frame's code; update mode: the step block's command).
std::size_t CountReceived(const UnitState& state, UnitMode mode, std::uint8_t command);

// Every report the unit received while in this mode.
std::size_t CountReceivedIn(const UnitState& state, UnitMode mode);
