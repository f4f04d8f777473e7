#pragma once

#include <cstdint>

// The unit's normal firmware: its address and the codes of the framed
// commands the updater sends (replies carry the same code).
inline constexpr std::uint8_t kUnitAddress = 1;
inline constexpr std::uint8_t kCodeIapReset = 0x08;      // restart into the boot loader
inline constexpr std::uint8_t kCodeUnitType = 0x10;      // reply: payload byte 0 = unit type
inline constexpr std::uint8_t kCodeRefused = 0x11;       // the unit was refused
inline constexpr std::uint8_t kCodeKeepAlive = 0x12;     // also the final confirmation
inline constexpr std::uint8_t kCodeUnlock = 0x1A;        // before the parameter rows 1..10
inline constexpr std::uint8_t kCodeDescription = 0x52;   // reply: model and version text
inline constexpr std::uint8_t kCodeDspBlock = 0x53;      // one scrambled 32-byte DSP block
inline constexpr std::uint8_t kCodeParameterRow = 0xA8;  // [row]; reply: row, then its bytes
inline constexpr std::uint8_t kCodeDone = 0x04;          // closes a finished update
