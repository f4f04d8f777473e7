/*
 * Formats one traffic-log line as hex text.
 */
#include "protocol/TrafficLine.h"

std::string TrafficLine(TrafficDirection direction, std::uint8_t reportId,
                        std::span<const std::uint8_t> bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string line;
    line.reserve(5 + 3 * bytes.size());
    line += static_cast<char>(direction);
    line += ' ';
    // High nibble first: 0x0A gives "0A". Every byte, the last one too, is followed by a blank.
    line += kHex[reportId >> 4];
    line += kHex[reportId & 0x0F];
    line += "  ";
    for (const std::uint8_t b : bytes) {
        line += kHex[b >> 4];
        line += kHex[b & 0x0F];
        line += ' ';
    }
    return line;
}
