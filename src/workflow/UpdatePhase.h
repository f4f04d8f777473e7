#pragma once

#include <cstdint>

// The stretches of an update a person follows: the first four the unit goes
// through in order, and the MCU and DSP transfers count blocks.
enum class UpdatePhase : std::uint8_t { CheckUnit, BootLoader, Mcu, Restart, Dsp };

// A stable name for scripts ("mcu") and a label for people ("MCU").
constexpr const char* PhaseName(UpdatePhase phase) {
    switch (phase) {
        case UpdatePhase::CheckUnit:
            return "check-unit";
        case UpdatePhase::BootLoader:
            return "boot-loader";
        case UpdatePhase::Mcu:
            return "mcu";
        case UpdatePhase::Restart:
            return "restart";
        case UpdatePhase::Dsp:
            return "dsp";
    }
    return "";
}

constexpr const char* PhaseLabel(UpdatePhase phase) {
    switch (phase) {
        case UpdatePhase::CheckUnit:
            return "Checking the unit";
        case UpdatePhase::BootLoader:
            return "Boot loader";
        case UpdatePhase::Mcu:
            return "MCU";
        case UpdatePhase::Restart:
            return "Restart";
        case UpdatePhase::Dsp:
            return "DSP";
    }
    return "";
}
