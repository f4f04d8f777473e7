#pragma once

#include "sim/DspMemory.h"
#include "sim/ParameterBlock.h"
#include "sim/UnitLog.h"
#include "sim/UnitMode.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Everything a test may ask the unit about, copied at one moment.
struct UnitState {
    UnitMode mode = UnitMode::Run;
    bool onBus = false;
    std::uint64_t instance = 0;  // of the current or last attachment
    std::size_t attachments = 0;

    std::uint8_t unitType = 0;
    std::string description;  // what the unit reports now
    bool runsUpdatedFirmware = false;

    // The MCU image the boot loader wrote: from the start address, at most
    // the declared length.
    std::vector<std::uint8_t> mcuImage;
    std::uint32_t mcuStartAddress = 0;
    std::uint32_t mcuDeclaredLength = 0;
    bool mcuComplete = false;

    std::vector<std::uint8_t> dspMemory;  // every byte written, unscrambled
    std::vector<std::uint8_t> dspImage;   // as its header delimits it
    DspCheck dspCheck;

    ParameterBlock::Bytes parameterBlock{};
    std::uint32_t scrambleWord = 0;

    std::vector<UnitLogEntry> log;  // the most recent 100000 reports
    std::size_t reportsSent = 0;
};
