/*
 * Checks the byte layouts the updater reads and writes: the boot loader's four little-endian reply
 * words, the run-mode replies (unit type, description, parameter rows), how many bytes of an input
 * report make up the reply, and how an output report is built around a frame. Each test feeds
 * hand-built byte vectors to one parsing or building function and compares the result with values
 * worked out by hand. Refusals are checked by their false result and by the text of their reason.
 */
#include "protocol/BootLoaderReply.h"
#include "protocol/InputReport.h"
#include "protocol/RunReplies.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>

namespace {

// Builds a full input report from the given leading bytes plus fill up to kInputReportDataBytes,
// so a test writes only the bytes that matter; resize would also cut a head longer than the
// report.
Bytes Report64(std::initializer_list<std::uint8_t> head, std::uint8_t fill = 0x00) {
    Bytes report(head);
    report.resize(kInputReportDataBytes, fill);
    return report;
}

TEST(BootLoaderReply, FieldsAreLittleEndianWordsAtTheirOffsets) {
    // clang-format off
    const Bytes reply = Report64({
        0x34, 0x12, 0x00, 0x00,  // echo: the byte sum of the block answered
        0x07, 0x01, 0x00, 0x00,  // sequence
        0x78, 0x56, 0x34, 0x12,  // device ID / config word 1
        0xEF, 0xBE, 0xAD, 0xDE,  // config word 2
    }, 0xEE);
    // clang-format on
    const auto fields = ParseBootLoaderReply(reply);
    // The bytes past the first 16 are filled with 0xEE, so a parse that read beyond the four words
    // would show in the values. Each word is read low byte first: 07 01 00 00 gives 0x0107.
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->echo, 0x1234u);
    EXPECT_EQ(fields->sequence, 0x0107u);
    EXPECT_EQ(fields->firstWord, 0x12345678u);
    EXPECT_EQ(fields->secondWord, 0xDEADBEEFu);
}

TEST(BootLoaderReply, LessThanOneReportIsRefused) {
    // Every size up to 63 is refused, including 16, which already holds all four words, and each
    // refusal must carry a non-empty reason.
    for (const std::size_t size : {0, 4, 15, 16, 63}) {
        SCOPED_TRACE(size);
        const Bytes reply(size, 0x11);
        const auto fields = ParseBootLoaderReply(reply);
        EXPECT_FALSE(fields);
        EXPECT_STRNE(fields.Reason(), "");
    }
}

TEST(RunReplies, UnitTypeAndDescription) {
    // Only the first byte is the unit type and the trailing 0x55 is ignored; an empty reply is
    // refused.
    const Bytes unitType = {0x13, 0x55};
    ASSERT_TRUE(ParseUnitType(unitType));
    EXPECT_EQ(*ParseUnitType(unitType), 0x13);
    EXPECT_FALSE(ParseUnitType(Bytes{}));

    // Zero bytes belong to the text too.
    const Bytes description = {'K', 'E', 0x00, 'S'};
    // The description is taken byte for byte, so an embedded zero does not end it; the expected
    // string is built with an explicit length of 4 to keep that zero.
    EXPECT_EQ(ParseDescription(description), std::string("KE\0S", 4));
}

TEST(RunReplies, ParameterRows) {
    // Trace: iota writes 2..52 into the 51 bytes, then index 0 becomes 3, so the row data runs
    // 3..52. Row 3 starts at 3 × 50 = 150.
    Bytes row3(1 + 50);
    std::iota(row3.begin(), row3.end(), std::uint8_t{2});
    row3[0] = 3;  // row index, then its 50 bytes
    const auto parsed = ParseParameterRow(row3, false);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->index, 3u);
    EXPECT_EQ(parsed->blockOffset, 150u);
    ASSERT_EQ(parsed->bytes.size(), 50u);
    EXPECT_EQ(parsed->bytes.front(), 3);
    EXPECT_EQ(parsed->bytes.back(), 52);

    // The last row, index 10, has only 16 data bytes: 10 × 50 = 500, and 500 + 16 reaches
    // kParameterBlockBytes, so the rows tile the block with no gap.
    Bytes last(1 + 16, 0xAB);
    last[0] = 10;  // the last row: 16 bytes at 500, ending the 516-byte block
    const auto lastRow = ParseParameterRow(last, true);
    ASSERT_TRUE(lastRow);
    EXPECT_EQ(lastRow->blockOffset + lastRow->bytes.size(), kParameterBlockBytes);

    // Each refusal says whether its reason must be kRowOutsideBlock. Row 11, and row 10 read as a
    // full row (500 + 50 = 550, past 516), lie outside the block, while row 0 with 49 data bytes
    // and the last row with 15 fail on length instead.
    struct Refusal {
        const char* name;
        Bytes payload;
        bool lastRow;
        bool outside;
    };
    const Refusal refusals[] = {
        {"empty", {}, false, false},
        {"row 11", Bytes(51, 11), false, true},
        {"row 10 read as a full row", Bytes(51, 10), false, true},
        {"row 0 one byte short", Bytes(50, 0), false, false},
        {"last row one byte short", Bytes(16, 10), true, false},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        const auto refused = ParseParameterRow(r.payload, r.lastRow);
        ASSERT_FALSE(refused);
        // The reason is compared as a string, so it must equal kRowOutsideBlock's text exactly.
        EXPECT_EQ(std::string(refused.Reason()) == kRowOutsideBlock, r.outside);
    }
}

TEST(InputReport, BytesTakenFromAReport) {
    // A reply framed for address 01 is taken as LEN + 8 bytes: LEN 3 gives 11 and LEN 0 gives 8.
    // LEN 0x38 = 56 gives exactly 64. Any larger LEN, including 0x80 and above read as unsigned,
    // is capped at the report instead of wrapping. Anything not framed for address 01 is taken
    // whole, up to 64 bytes, and so is a header too short to hold LEN.
    struct Case {
        const char* name;
        Bytes report;
        std::size_t taken;
    };
    // clang-format off
    const Case cases[] = {
        {"framed: LEN + 8 bytes",
         Report64({0x10, 0x02, 0x01, 0x00,  0x03, 0x10,  0xAA, 0xBB,  0x10, 0x03,  0x99}), 11},
        {"LEN 0x38: the longest frame that fits", Report64({0x10, 0x02, 0x01, 0x00, 0x38}), 64},
        {"LEN 0x39: capped at the report", Report64({0x10, 0x02, 0x01, 0x00, 0x39}), 64},
        {"LEN 0x3F", Report64({0x10, 0x02, 0x01, 0x00, 0x3F}), 64},
        {"LEN 0x40", Report64({0x10, 0x02, 0x01, 0x00, 0x40}), 64},
        {"LEN 0x7F", Report64({0x10, 0x02, 0x01, 0x00, 0x7F}), 64},
        {"LEN 0x80 is unsigned: capped, not cut", Report64({0x10, 0x02, 0x01, 0x00, 0x80}), 64},
        {"LEN 0xFF", Report64({0x10, 0x02, 0x01, 0x00, 0xFF}), 64},
        {"LEN 0 ", Report64({0x10, 0x02, 0x01, 0x00, 0x00}), 8},
        {"address 02: not the unit's frame", Report64({0x10, 0x02, 0x02, 0x00, 0x01}), 64},
        {"unframed reply", Report64({0x34, 0x12, 0x00, 0x00}), 64},
        {"a header without its length byte", {0x10, 0x02, 0x01, 0x00}, 4},
        {"more than 64 bytes", Bytes(80, 0x55), 64},
        {"empty", {}, 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReportReplyBytes(c.report), c.taken);
    }
}

TEST(OutputReport, ReportIdFrameAndPadding) {
    // clang-format off
    const Bytes keepAlive = {0x10, 0x02, 0x00, 0x01, 0x01, 0x12, 0x10, 0x03, 0x13};
    // The output report is the report ID 0x00, then the frame, then zeros up to the requested
    // size: 1 + 9 + 5 = 15.
    const Bytes expected = {
        0x00,                                                  // report ID
        0x10, 0x02, 0x00, 0x01, 0x01, 0x12, 0x10, 0x03, 0x13,  // the frame
        0x00, 0x00, 0x00, 0x00, 0x00,                          // padding
    };
    // clang-format on
    EXPECT_EQ(BuildOutputReport(keepAlive, 15), expected);

    // A 70-byte step block in a 65-byte report: its first 64 bytes go out.
    Bytes block(70);
    std::iota(block.begin(), block.end(), std::uint8_t{1});
    // A frame longer than the report is cut: with size 65, only block values 1..64 follow the ID,
    // and 65..70 are dropped.
    const Bytes cut = BuildOutputReport(block, 65);
    ASSERT_EQ(cut.size(), 65u);
    EXPECT_EQ(cut[0], 0x00);
    EXPECT_EQ(Bytes(cut.begin() + 1, cut.end()), Bytes(block.begin(), block.begin() + 64));

    // Size 0 leaves not even the report ID, and size 1 holds only the ID.
    EXPECT_TRUE(BuildOutputReport(keepAlive, 0).empty());
    EXPECT_EQ(BuildOutputReport(keepAlive, 1), Bytes{0x00});
}

}  // namespace
