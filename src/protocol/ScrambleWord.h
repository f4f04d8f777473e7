#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// The word the DSP data is scrambled with, derived from the unit's own
// 516-byte parameter block: with k = block[0] and c = block[2], eight
// working bytes block[16k + 5 + i] ^ c, folded pairwise into four bytes,
// least significant first. It exists only at run time.
//
// k above 31 would take the working bytes from outside the block: no word
// is derived then (nullopt) and scrambleBytes is left as it was.
inline constexpr std::size_t kParameterBlockBytes = 516;

std::optional<std::uint32_t> DeriveScrambleWord(
    std::span<const std::uint8_t, kParameterBlockBytes> parameterBlock,
    std::array<std::uint8_t, 8>& scrambleBytes);
