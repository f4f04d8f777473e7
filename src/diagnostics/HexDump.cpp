/*
 * Builds the dump text line by line. Each byte adds two hex digits to the current line and one
 * character to the printable column. After every 16th byte, and after the last one, the line and
 * its column go into the dump, and a new line starts at the next byte's address.
 */
#include "diagnostics/HexDump.h"

#include <array>
#include <cstdio>

namespace {

constexpr std::size_t kBytesPerLine = 16;

void AppendHex(std::string& out, std::uint32_t value, int digits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Most significant digit first; bits above the requested digit count are dropped. 0x1A with 2
    // digits uses shifts 4 and 0 and gives "1A".
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out.push_back(kDigits[(value >> shift) & 0xF]);
}

}  // namespace

std::string FormatHexDump(std::span<const std::uint8_t> data, std::uint32_t startAddress) {
    std::string dump;
    if (data.empty()) return dump;
    // 78 characters per full line, CR LF included.
    dump.reserve((data.size() / kBytesPerLine + 1) * 78);

    std::string line;
    std::string column;
    const auto startLine = [&](std::uint32_t address) {
        line.clear();
        AppendHex(line, address, 8);
        line += "  ";
        column = "; ";
    };

    startLine(startAddress);
    for (std::size_t i = 0; i < data.size(); ++i) {
        const std::uint8_t b = data[i];
        AppendHex(line, b, 2);
        line.push_back(' ');
        column.push_back(b >= 0x20 && b <= 0x7E ? static_cast<char>(b) : '.');

        const bool lineFull = (i + 1) % kBytesPerLine == 0;
        const bool last = i + 1 == data.size();
        if (lineFull || last) {
            // For 20 bytes the last index is 19, so (i+1)%16 is 4 and 12 bytes are missing, which
            // pads 36 blanks.
            const std::size_t missing = lineFull ? 0 : kBytesPerLine - (i + 1) % kBytesPerLine;
            line.append(3 * missing, ' ');
            dump += line;
            dump += column;
            dump += "\r\n";
            // Unsigned 32-bit addition, so addresses wrap past 0xFFFFFFFF.
            startLine(startAddress + static_cast<std::uint32_t>(i + 1));
        }
    }
    return dump;
}
