#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Reads count characters of text from position as a hexadecimal number (upper
// or lower case digits). Reading stops at the first character that is not a
// hex digit and at the end of the text; no digits at all give 0. count is 2
// or 4 in records; more than 8 characters are never read.
std::uint32_t ReadHexField(std::string_view text, std::size_t position, std::size_t count);
