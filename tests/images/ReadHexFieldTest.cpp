#include "images/ReadHexField.h"

#include <gtest/gtest.h>

namespace {

struct FieldCase {
    const char* text;
    std::size_t position;
    std::size_t count;
    std::uint32_t value;
};

// clang-format off
const FieldCase kFieldCases[] = {
    {":10E40000", 1, 2, 0x10},
    {":10E40000", 3, 4, 0xE400},
    {":080DF800", 3, 4, 0x0DF8},
    {"ff",        0, 2, 0xFF},        // lower case digits
    {"aBcD",      0, 4, 0xABCD},      // mixed case
    {"1G",        0, 2, 0x1},         // stops at the first non-digit
    {"G1",        0, 2, 0x0},         // no digits at all
    {"0x1F",      0, 4, 0x0},         // no prefix: 'x' ends the number after the 0
    {"+1",        0, 2, 0x0},         // no sign
    {" 1",        0, 2, 0x0},         // no leading blanks skipped
    {"12345",     0, 4, 0x1234},      // never more than count characters
    {"A",         0, 2, 0xA},         // the end of the text ends the number
    {"AB",        2, 2, 0x0},         // at the end
    {"AB",        9, 4, 0x0},         // past the end
    {"DEADBEEF1", 0, 9, 0xDEADBEEF},  // at most eight digits fit the result
    {"12",        0, 0, 0x0},
};
// clang-format on

TEST(ReadHexField, Cases) {
    for (const FieldCase& c : kFieldCases) {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.position));
        EXPECT_EQ(ReadHexField(c.text, c.position, c.count), c.value);
    }
}

TEST(ReadHexField, HugePositionDoesNotWrap) {
    EXPECT_EQ(ReadHexField("12", static_cast<std::size_t>(-1), 4), 0u);
}

}  // namespace
