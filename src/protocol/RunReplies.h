#pragma once

#include "protocol/Parsed.h"
#include "protocol/ScrambleWord.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The payloads of the framed replies the unit's normal firmware sends to the
// identity query and the parameter read. Each parser takes the reply's
// payload (after the code byte).

// Unit type reply (code 0x10): payload byte 0 is the unit's type.
inline constexpr std::size_t kUnitTypeByte = 0;
Parsed<std::uint8_t> ParseUnitType(std::span<const std::uint8_t> payload);

// Description reply (code 0x52): the whole payload is the model and version
// text, one character per byte, zero bytes included.
std::string ParseDescription(std::span<const std::uint8_t> payload);

// The unit's parameter block, read in rows: rows 0..9 of 50 bytes, then row
// 10 with the last 16, each landing at 50 * row.
namespace parameter_rows {
inline constexpr std::size_t kBlockBytes = kParameterBlockBytes;
inline constexpr std::size_t kRowBytes = 50;
inline constexpr std::size_t kLastRowBytes = 16;
inline constexpr std::size_t kLastRow = 10;
inline constexpr std::size_t kRows = kLastRow + 1;
inline constexpr std::size_t kRowIndexByte = 0;  // payload: row index, then its bytes
inline constexpr std::size_t kRowDataByte = 1;
}  // namespace parameter_rows

struct ParameterRow {
    std::size_t index = 0;
    std::size_t blockOffset = 0;          // where its bytes go in the block
    std::span<const std::uint8_t> bytes;  // into the parsed payload
};

inline constexpr const char* kRowOutsideBlock = "row outside the parameter block";

// One parameter row reply (code 0xA8). lastRow says which row length is
// expected: the reply itself does not tell. Refused: an empty or short
// payload, or a row index that would land outside the block.
Parsed<ParameterRow> ParseParameterRow(std::span<const std::uint8_t> payload, bool lastRow);
