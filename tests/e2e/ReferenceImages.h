#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a unit must hold after a whole update with one image pair: the MCU
// image as the decoder leaves it (up to imageLength) and the DSP image as the
// builder makes it (its header's length L), before any scrambling.
struct ReferenceImages {
    std::vector<std::uint8_t> mcu;
    std::vector<std::uint8_t> dsp;
    std::string error;  // why the MCU image did not decode; empty when it did
};

ReferenceImages MakeReferenceImages(bool useImageB);
