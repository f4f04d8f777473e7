#pragma once

#include <cstdint>
#include <span>
#include <string>

// The program-data view's dump: per 16 bytes one line of
//   "AAAAAAAA  " + "XX " * 16 + "; " + 16 printable characters + CR LF,
// a short last line padded with three blanks per missing byte so that its
// character column lines up. No bytes give an empty text.
std::string FormatHexDump(std::span<const std::uint8_t> data, std::uint32_t startAddress);
