/*
 * Tests FormatHexDump, which turns bytes into lines of 16. Each line has an eight-digit hex
 * address from the start value and two spaces, then each byte in hex followed by a space. A short
 * last line is padded with three spaces per missing byte. Then come "; ", the bytes as characters
 * with '.' for unprintable ones, and CRLF. Empty input gives an empty string.
 */
#include "diagnostics/HexDump.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace {

// n bytes counting up from first. The uint8_t values wrap after 0xFF, so large n repeats every 256
// bytes.
std::vector<std::uint8_t> Counting(std::size_t n, std::uint8_t first) {
    std::vector<std::uint8_t> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}

TEST(HexDump, Cases) {
    const std::string blanks13(13 * 3, ' ');
    const std::string blanks15(15 * 3, ' ');
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
        std::uint32_t start;
        std::string dump;
    };
    // The seventeen-byte row shows that '}' and '~' print as themselves, while 0x7F and bytes from
    // 0x80 up print as '.'. Its second line starts at address 00000010.
    const Case cases[] = {
        {"no bytes", {}, 0, ""},
        {"three bytes", {0x41, 0x42, 0x0A}, 0, "00000000  41 42 0A " + blanks13 + "; AB.\r\n"},
        {"sixteen bytes, no filler", Counting(16, 0x30), 0,
         "00000000  30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F ; 0123456789:;<=>?\r\n"},
        {"seventeen bytes", Counting(17, 0x7D), 0,
         "00000000  7D 7E 7F 80 81 82 83 84 85 86 87 88 89 8A 8B 8C ; }~..............\r\n"
         "00000010  8D " +
             blanks15 + "; .\r\n"},
        {"start address",
         {0x20},
         0x1234ABCD,
         "1234ABCD  20 " + std::string(15 * 3, ' ') + ";  \r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormatHexDump(c.data, c.start), c.dump);
    }
}

// A full line is 10 for the address and spaces, 48 for the hex, 2 for "; ", 16 characters and 2
// for CRLF: 78.
TEST(HexDump, FullLinesAre78Characters) {
    const auto data = Counting(58392, 0);  // the size of MCU image A
    const std::string dump = FormatHexDump(data, 0);
    std::vector<std::string> lines;
    std::size_t begin = 0;
    // Each piece keeps its CRLF. Ending with begin equal to the size proves the dump ends in CRLF
    // with nothing after it.
    for (std::size_t end; (end = dump.find("\r\n", begin)) != std::string::npos; begin = end + 2) {
        lines.push_back(dump.substr(begin, end + 2 - begin));
    }
    EXPECT_EQ(begin, dump.size());
    // 58392 bytes are 3649 full lines plus 8 bytes. The last line's address is 3649 * 16 = 58384 =
    // 0xE410.
    ASSERT_EQ(lines.size(), 3650u);  // 58392 / 16 rounded up
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) ASSERT_EQ(lines[i].size(), 78u) << i;
    // The last 8 bytes: their hex padded to the full width, the column not.
    EXPECT_EQ(lines.back().substr(0, 10), "0000E410  ");
    // The hex is padded, so ';' sits at 58 as on full lines. The 8 characters and CRLF make 60 + 8
    // + 2 = 70.
    EXPECT_EQ(lines.back().find(';'), 58u);
    EXPECT_EQ(lines.back().size(), 70u);
}

}  // namespace
