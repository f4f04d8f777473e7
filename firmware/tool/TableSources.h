#pragma once

#include <cstdint>
#include <string>
#include <vector>

// C++ sources defining the tables declared in images/McuHexLines.h and
// images/DspWords.h. Their input has passed the structure check, so every
// HEX line is ':' and hex digits and needs no escaping.
std::string McuHexLinesSource(const std::vector<std::string>& imageA,
                              const std::vector<std::string>& imageB);
std::string DspWordsSource(const std::vector<std::uint32_t>& blockA,
                           const std::vector<std::uint32_t>& blockB);
