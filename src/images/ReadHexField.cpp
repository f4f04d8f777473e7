/*
 * Parses fixed-width hex fields of record text, clamping the width so a position past the end or a
 * short line gives a partial or zero value instead of a read beyond the text.
 */
#include "images/ReadHexField.h"

#include <algorithm>

namespace {

// Eight digits fill the 32-bit result; a longer field would overflow it.
constexpr std::size_t kMaxDigits = 8;

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::uint32_t ReadHexField(std::string_view text, std::size_t position, std::size_t count) {
    if (position >= text.size()) return 0;
    const std::size_t digits = std::min({count, kMaxDigits, text.size() - position});
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const int digit = HexDigitValue(text[position + i]);
        // "1G" yields 1: the digits before the stop are kept.
        if (digit < 0) break;
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return value;
}
