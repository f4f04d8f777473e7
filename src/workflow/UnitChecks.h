#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What the unit's description text says about it: refused with one of the
// refusal texts, or accepted with image A or B.
struct UnitVerdict {
    bool accepted = false;
    bool useImageB = false;
    std::string refusal;  // the text shown when refused
};

inline constexpr std::uint8_t kUnitType = 0x13;
inline constexpr const char* kInvalidUnitType = " Invalid Unit Type !! ";
inline constexpr const char* kTooOldVersion = "Too Old Version Uint !! ";
inline constexpr const char* kTooNewVersion = "Too New Version Uint !! ";

// Judges the description (one character per payload byte, zero bytes
// included). A long description (22 or more characters) carries the
// firmware version in characters 9..12 and the image-B marker "P" in 13; a
// short one carries a build date in characters 13..20 (numbered from 1).
UnitVerdict JudgeDescription(std::string_view description);

// Characters first..last (numbered from 1) of text, cut at its end.
std::string_view Characters(std::string_view text, std::size_t first, std::size_t last);

// The C library's atol: leading blanks, an optional sign, digits up to the
// first non-digit; 0 when there are none. Never overflows.
long long DecimalPrefix(std::string_view text);
