#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The two DSP programs as 32-bit words, generated at build time from the
// firmware files. Block B is nine words longer than block A.
inline constexpr std::size_t kDspWordsACount = 6144;
inline constexpr std::size_t kDspWordsBCount = 6153;
inline constexpr std::size_t kDspLeadingZeroWords = 7;
inline constexpr std::size_t kDspTrailingZeroWords = 96;

extern const std::array<std::uint32_t, kDspWordsACount> dspWordsA;
extern const std::array<std::uint32_t, kDspWordsBCount> dspWordsB;
