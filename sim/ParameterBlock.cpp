/*
 * Builds and reads the parameter block. Blocks come from a seed or from given bytes; both paths
 * keep byte 0 at most 31, so that ScrambleWord's reads from 16k + 5 to 16k + 12 stay inside the
 * 516 bytes.
 */
#include "sim/ParameterBlock.h"

ParameterBlock ParameterBlock::FromSeed(std::uint32_t seed) {
    Bytes bytes{};
    // xorshift32: cheap, deterministic, and never stuck at 0 for a non-zero state.
    std::uint32_t state = seed * 2654435761u + 0x9E3779B9u;
    if (state == 0) state = 1;
    for (auto& b : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = static_cast<std::uint8_t>(state >> 24);
    }
    // A raw byte of 200 becomes 200 % 32 = 8.
    bytes[0] = static_cast<std::uint8_t>(bytes[0] % (kMaxSelector + 1));
    ParameterBlock block(bytes);
    if (block.ScrambleWord() == 0) {
        // One byte of the first scramble half flipped makes the word non-zero.
        block.bytes_[16u * block.bytes_[0] + 5] ^= 0x5A;
    }
    return block;
}

std::optional<ParameterBlock> ParameterBlock::FromBytes(const Bytes& bytes, std::string* error) {
    if (bytes[0] > kMaxSelector) {
        if (error) {
            *error = "parameter byte 0 is " + std::to_string(bytes[0]) +
                     "; above 31 the scramble bytes would lie outside the block";
        }
        return std::nullopt;
    }
    return ParameterBlock(bytes);
}

std::vector<std::uint8_t> ParameterBlock::Row(std::size_t n) const {
    if (n > kLastRow) return {};
    const std::size_t size = n == kLastRow ? kLastRowBytes : kRowBytes;
    // Row 10 starts at byte 500 and takes 16 bytes, ending exactly at byte 516.
    const auto begin = bytes_.begin() + static_cast<std::ptrdiff_t>(n * kRowBytes);
    return std::vector<std::uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(size));
}

std::uint32_t ParameterBlock::ScrambleWord() const {
    const std::size_t k = bytes_[0];
    const std::uint8_t c = bytes_[2];
    std::uint8_t scramble[8];
    // With k = 31, the last byte read is 16 × 31 + 5 + 7 = 508.
    for (std::size_t i = 0; i < 8; ++i) scramble[i] = bytes_[16 * k + 5 + i] ^ c;
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // Equal scramble halves would give word 0, which is why FromSeed flips a byte in the first
        // half.
        word |= static_cast<std::uint32_t>(scramble[i] ^ scramble[4 + i]) << (8 * i);
    }
    return word;
}
