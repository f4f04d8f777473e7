#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The boot loader's side of a step: the host sends the first 64 bytes of its
// 70-byte step block in one output report (the last six are always zero), and
// the boot loader answers with one 64-byte input report:
//   0..3  byte sum of the 64 received bytes, little-endian (the echo)
//   4..7  the received sequence number + 1, little-endian
//   8..   step data
namespace bootblock {
inline constexpr std::size_t kBytes = 64;
inline constexpr std::size_t kCommandOffset = 0;
inline constexpr std::size_t kSequenceOffset = 4;
inline constexpr std::size_t kDataOffset = 8;

// Step blocks.
inline constexpr std::uint8_t kConnect = 0x80;
inline constexpr std::uint8_t kSync = 0x81;
inline constexpr std::uint8_t kFirmwareVersion = 0x82;
inline constexpr std::uint8_t kDeviceId = 0x83;
inline constexpr std::uint8_t kConfigWords = 0x84;
inline constexpr std::uint8_t kStartProgram = 0x85;
inline constexpr std::uint8_t kProgramData = 0x00;
inline constexpr std::uint8_t kReset = 0x86;
inline constexpr std::uint8_t kEraseAll = 0x88;

// Start Program: start address at 8..11, total length at 12..15, the first
// image bytes from 16. Program data: image bytes from 8.
inline constexpr std::size_t kStartAddressOffset = 8;
inline constexpr std::size_t kStartLengthOffset = 12;
inline constexpr std::size_t kStartImageOffset = 16;
inline constexpr std::size_t kStartImageBytes = kBytes - kStartImageOffset;  // 48
inline constexpr std::size_t kDataImageBytes = kBytes - kDataOffset;         // 56
}  // namespace bootblock

using BootReport = std::array<std::uint8_t, bootblock::kBytes>;

std::uint32_t ReadLe32(const std::uint8_t* bytes);
void WriteLe32(std::uint8_t* bytes, std::uint32_t value);

// The sum of the 64 received bytes, each taken as 0..255, in 32 bits.
std::uint32_t BlockByteSum(const BootReport& block);

// A reply with the echo and sequence fields filled and zero step data.
BootReport BootReplyFor(const BootReport& block);

const char* BootCommandName(std::uint8_t command);
