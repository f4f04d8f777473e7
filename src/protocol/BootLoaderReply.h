#pragma once

#include "protocol/Parsed.h"

#include <cstddef>
#include <cstdint>
#include <span>

// The boot loader's unframed reply: one whole 64-byte report, multi-byte
// fields little-endian.
namespace boot_reply {
inline constexpr std::size_t kBytes = 64;
inline constexpr std::size_t kEcho = 0;         // the byte sum of the step block it answers
inline constexpr std::size_t kSequence = 4;     // its low byte, or 32 bits from Start Program on
inline constexpr std::size_t kFirstWord = 8;    // Device ID: the ID; Read Config: word 1
inline constexpr std::size_t kSecondWord = 12;  // Read Config: word 2
}  // namespace boot_reply

struct BootLoaderReply {
    std::uint32_t echo = 0;
    std::uint32_t sequence = 0;  // all 32 bits; steps before Start Program use the low byte
    std::uint32_t firstWord = 0;
    std::uint32_t secondWord = 0;
};

// Reads the fields of a reply of boot_reply::kBytes or more; a shorter one
// (no whole report) is refused.
Parsed<BootLoaderReply> ParseBootLoaderReply(std::span<const std::uint8_t> reply);
