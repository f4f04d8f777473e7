/*
 * Derives the DSP scramble word from the parameter block, writing the eight working bytes into the
 * caller's array on the way.
 */
#include "protocol/ScrambleWord.h"

std::optional<std::uint32_t> DeriveScrambleWord(
    std::span<const std::uint8_t, kParameterBlockBytes> parameterBlock,
    std::array<std::uint8_t, 8>& scrambleBytes) {
    const std::size_t k = parameterBlock[0];
    const std::uint8_t c = parameterBlock[2];
    // k 31 reads up to byte 508; k 32 would need 525 bytes.
    if (16 * k + 5 + scrambleBytes.size() > parameterBlock.size()) return std::nullopt;
    for (std::size_t i = 0; i < scrambleBytes.size(); ++i) {
        scrambleBytes[i] = static_cast<std::uint8_t>(parameterBlock[16 * k + 5 + i] ^ c);
    }
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // Word byte i is working byte i XOR working byte i + 4.
        const auto w = static_cast<std::uint8_t>(scrambleBytes[i] ^ scrambleBytes[4 + i]);
        word |= static_cast<std::uint32_t>(w) << (8 * i);
    }
    return word;
}
