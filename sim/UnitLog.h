#pragma once

#include "sim/UnitClock.h"
#include "sim/UnitMode.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One report the unit received, with what it made of it.
struct UnitLogEntry {
    std::size_t number = 0;  // from 1 over the unit's life, both modes
    UnitClock::Duration time{0};
    UnitMode mode = UnitMode::Run;
    // Run mode: the frame's code (0 when the report held no frame).
    // Update mode: the step block's command byte.
    std::uint8_t command = 0;
    std::vector<std::uint8_t> bytes;  // as received, after the report ID
    std::string note;                 // the answer, or why there was none
};

// "#12 1.503s update 85 Start Program: ..." on one line.
std::string FormatLogEntry(const UnitLogEntry& entry);
