#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// One boot-loader step: 70 bytes, of which one output report carries the
// first 64. Multi-byte fields are little-endian.
namespace boot_block {
inline constexpr std::size_t kBytes = 70;
inline constexpr std::size_t kCommand = 0;
inline constexpr std::size_t kSequence = 4;      // low byte, or 32 bits from Start Program on
inline constexpr std::size_t kSyncPacket = 8;    // Sync: the packet number again
inline constexpr std::size_t kStartAddress = 8;  // Start Program: start address
inline constexpr std::size_t kTotalLength = 12;  // Start Program: image length
inline constexpr std::size_t kFirstData = 16;    // Start Program: the first 48 image bytes
inline constexpr std::size_t kFirstDataBytes = 48;
inline constexpr std::size_t kData = 8;  // program data: the next 56 image bytes
inline constexpr std::size_t kDataBytes = 56;

inline constexpr std::uint8_t kConnect = 0x80;
inline constexpr std::uint8_t kSync = 0x81;
inline constexpr std::uint8_t kFirmwareVersion = 0x82;
inline constexpr std::uint8_t kDeviceId = 0x83;
inline constexpr std::uint8_t kReadConfig = 0x84;
inline constexpr std::uint8_t kStartProgram = 0x85;
inline constexpr std::uint8_t kProgramData = 0x00;
inline constexpr std::uint8_t kReset = 0x86;
inline constexpr std::uint8_t kEraseAll = 0x88;

using Block = std::array<std::uint8_t, kBytes>;

inline void PutWord(Block& block, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i)
        block[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The echo the boot loader must return: the byte sum of all 70 bytes.
inline std::uint32_t ByteSum(const Block& block) {
    std::uint32_t sum = 0;
    for (std::uint8_t b : block) sum += b;
    return sum;
}
}  // namespace boot_block
