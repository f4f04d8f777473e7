#pragma once

#include "images/FirmwareProblem.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

struct DspWordsFile {
    std::vector<std::uint32_t> words;
    std::vector<FirmwareProblem> problems;  // empty when the file keeps every rule
};

// Reads a DSP word file: words written as 0x and 1 to 8 hex digits, separated
// by commas and white space, with // comments to the end of a line. Checks the
// word count and the zero words at both ends.
DspWordsFile ParseDspWords(std::string_view text, std::size_t expectedWords);
