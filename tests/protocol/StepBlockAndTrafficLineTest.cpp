/*
 * Checks the Start Program step block as filled through the boot_block offsets and PutWord, and
 * the text line TrafficLine makes of a report. The expected bytes and lines are written out in
 * full, so any shift of an offset, byte order or spacing shows up.
 */
#include "protocol/BootStepBlock.h"
#include "protocol/TrafficLine.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(BootStepBlock, StartProgramLayoutAndEcho) {
    using namespace boot_block;
    Block block{};
    block[kCommand] = kStartProgram;
    // PutWord writes low byte first: 0x105 appears as 05 01 00 00, and 58824 = 0xE5C8 appears as
    // C8 E5 00 00.
    PutWord(block, kSequence, 0x00000105);
    PutWord(block, kStartAddress, 0x00001000);
    PutWord(block, kTotalLength, 58824);
    for (std::size_t i = 0; i < kFirstDataBytes; ++i) block[kFirstData + i] = 0x01;
    // clang-format off
    const Block expected = {
        0x85, 0x00, 0x00, 0x00,  // command: Start Program
        0x05, 0x01, 0x00, 0x00,  // sequence
        0x00, 0x10, 0x00, 0x00,  // start address
        0xC8, 0xE5, 0x00, 0x00,  // image length 58824
        0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,  // the first 48 image bytes
        0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
        0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
        0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
        0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
        0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // bytes 64..69: never in the report
    };
    // clang-format on
    EXPECT_EQ(block, expected);
    // ByteSum adds every byte of the 70-byte block: the 48 data bytes add 1 each and the zero tail
    // adds nothing.
    EXPECT_EQ(ByteSum(block), 0x85u + 0x05 + 0x01 + 0x10 + 0xC8 + 0xE5 + 48);
}

TEST(TrafficLine, Format) {
    struct Case {
        TrafficDirection direction;
        std::uint8_t reportId;
        std::vector<std::uint8_t> bytes;
        const char* line;
    };
    // Each line is the direction letter, the report ID in hex, two spaces, then each byte as two
    // hex digits followed by a space; with no bytes the line ends after the two spaces.
    const Case cases[] = {
        {TrafficDirection::Write,
         0x00,
         {0x10, 0x02, 0x00, 0x01, 0x01, 0x04, 0x10, 0x03, 0x05},
         "W 00  10 02 00 01 01 04 10 03 05 "},
        {TrafficDirection::Read, 0xAB, {0x00, 0xFF, 0x0A}, "R AB  00 FF 0A "},
        {TrafficDirection::Read, 0x00, {}, "R 00  "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TrafficLine(c.direction, c.reportId, c.bytes), c.line);
    }
}

}  // namespace
