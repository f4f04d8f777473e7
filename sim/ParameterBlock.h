#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The unit's 516-byte parameter block, read by the host in eleven rows: rows
// 0 to 9 of 50 bytes and row 10 of 16 bytes. The word that scrambles the DSP
// data is derived from it; nothing outside the block knows the word.
class ParameterBlock {
  public:
    static constexpr std::size_t kBytes = 516;
    static constexpr std::size_t kRowBytes = 50;
    static constexpr std::size_t kLastRow = 10;
    static constexpr std::size_t kLastRowBytes = 16;
    // Byte 0 (k) picks where the scramble bytes lie: 16k + 12 must stay
    // inside the block.
    static constexpr std::uint8_t kMaxSelector = 31;

    using Bytes = std::array<std::uint8_t, kBytes>;

    // A block made from a seed: the same seed always gives the same block,
    // its selector is at most 31 and its scramble word is never 0.
    static ParameterBlock FromSeed(std::uint32_t seed);
    // A block given byte for byte; fails when its selector is above 31.
    static std::optional<ParameterBlock> FromBytes(const Bytes& bytes, std::string* error);

    const Bytes& Data() const { return bytes_; }

    // Row n's bytes (50 or 16); empty for a row above 10.
    std::vector<std::uint8_t> Row(std::size_t n) const;

    // k = byte 0, c = byte 2; the eight bytes from 16k + 5, each XOR c; the
    // word's byte i is scramble byte i XOR scramble byte 4 + i, byte 0 the
    // least significant.
    std::uint32_t ScrambleWord() const;

  private:
    explicit ParameterBlock(const Bytes& bytes) : bytes_(bytes) {}
    Bytes bytes_{};
};
