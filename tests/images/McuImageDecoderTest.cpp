/*
 * Tests DecodeHexLines and DecodeMcuImage, which turn Intel HEX lines into a flat byte buffer
 * addressed from 0. Each call sets imageLength to the data bytes counted, puts the reason for a
 * stop into whyStopped and sends checksum errors to the message sink. The McuDecode fixture fills
 * its heap buffer with 0xEE first, so any byte the decoder neither clears nor writes shows up. The
 * tests cover the embedded images A and B against their own lines, repeated decodes, the capacity
 * limit under segment and linear addressing, checksum rules, the end-of-file record, skipped
 * record types, letter case and malformed lines.
 */
#include "images/McuHexLines.h"
#include "images/McuImageDecoder.h"
#include "images/McuImageLayout.h"
#include "images/ReadHexField.h"

#include "HexRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

using Buffer = std::array<std::uint8_t, kImageBufferBytes>;

class McuDecode : public ::testing::Test {
  protected:
    // Garbage in the buffer before every decode: the decoder must clear it.
    McuDecode() { buffer->fill(0xEE); }

    // The decoder takes string_views, so views points into lines, which the caller keeps alive for
    // the whole call.
    bool Decode(const std::vector<std::string>& lines, std::size_t capacity = kMcuDecodeCapacity) {
        views.assign(lines.begin(), lines.end());
        return DecodeHexLines(views, capacity, *buffer, imageLength, sink, &whyStopped);
    }

    bool DecodeEmbedded(bool useImageB) {
        return DecodeMcuImage(useImageB, kMcuDecodeCapacity, *buffer, imageLength, sink,
                              &whyStopped);
    }

    // Copies count bytes starting at from, for comparing with an expected byte vector.
    std::vector<std::uint8_t> Bytes(std::size_t from, std::size_t count) const {
        return {buffer->begin() + from, buffer->begin() + from + count};
    }

    bool AllZero(std::size_t from, std::size_t to) const {
        return std::all_of(buffer->begin() + from, buffer->begin() + to,
                           [](std::uint8_t b) { return b == 0; });
    }

    // The capacity cases show the buffer is 0x11800 bytes: with upper address 1, a record at
    // 0x17F0 ends exactly at 0x11800 and is accepted, one byte further is refused.
    std::unique_ptr<Buffer> buffer = std::make_unique<Buffer>();
    // -1 is a value no decode produces, so a test that reads imageLength without a decode having
    // set it fails.
    std::int32_t imageLength = -1;
    std::vector<std::string> messages;
    std::string whyStopped;
    ImageMessageSink sink = [this](const std::string& text) { messages.push_back(text); };
    std::vector<std::string_view> views;
};

// The data bytes of one record line, read independently of the decoder.
std::vector<std::uint8_t> RecordData(std::string_view line) {
    std::vector<std::uint8_t> data;
    // The byte count is at characters 1-2 and the data starts at character 9, after ':' (1), count
    // (2), address (4) and type (2).
    const std::size_t count = std::stoul(std::string(line.substr(1, 2)), nullptr, 16);
    for (std::size_t i = 0; i < count; ++i) {
        data.push_back(static_cast<std::uint8_t>(
            std::stoul(std::string(line.substr(9 + 2 * i, 2)), nullptr, 16)));
    }
    return data;
}

// lowEnd is the first address after the image's low region; from there up to kMcuHighRecordAddress
// the buffer must be zero.
struct EmbeddedCase {
    bool useImageB;
    McuImageLayout layout;
    std::size_t lowEnd;
};

// Image A's low region ends at 0xE410 and B's at 0xE5C0, so B writes 0x1B0 more low bytes than A.
const EmbeddedCase kEmbeddedCases[] = {
    {false, kMcuImageA, 0xE410},
    {true, kMcuImageB, 0xE5C0},
};

TEST_F(McuDecode, EmbeddedImagesDecodeCompletely) {
    for (const EmbeddedCase& c : kEmbeddedCases) {
        SCOPED_TRACE(c.useImageB ? "image B" : "image A");
        buffer->fill(0xEE);
        ASSERT_TRUE(DecodeEmbedded(c.useImageB)) << whyStopped;
        EXPECT_EQ(imageLength, c.layout.dataBytes);
        EXPECT_TRUE(messages.empty());

        // The low region, record by record from the image's own lines.
        for (std::size_t r = 0; r < c.layout.lowDataRecords; ++r) {
            // Record r of the low region is line firstLine + 1 + r and fills addresses 16r to 16r
            // + 15; the first line of the image is not one of these records.
            const std::string_view line = mcuHexLines[c.layout.firstLine + 1 + r];
            ASSERT_EQ(Bytes(16 * r, 16), RecordData(line)) << "record " << r;
        }
        EXPECT_TRUE(AllZero(c.lowEnd, kMcuHighRecordAddress));
        // The 8-byte high record is the third line from the end of the image's lines.
        const std::string_view high = mcuHexLines[c.layout.firstLine + c.layout.lineCount - 3];
        EXPECT_EQ(Bytes(kMcuHighRecordAddress, 8), RecordData(high));
        // Everything from the end of the high record up to the capacity must be cleared, although
        // those bytes started as 0xEE.
        EXPECT_TRUE(AllZero(kMcuHighRecordAddress + 8, kMcuDecodeCapacity));
        // Beyond the capacity the decoder neither clears nor writes.
        EXPECT_EQ((*buffer)[kMcuDecodeCapacity], 0xEE);
    }
}

// Decoding the image's own span of mcuHexLines directly must match DecodeMcuImage, which shows the
// selection reads exactly lines firstLine to firstLine + lineCount - 1.
TEST_F(McuDecode, EachImageReadsOnlyItsOwnLines) {
    const std::span<const std::string_view> table(mcuHexLines);
    for (const EmbeddedCase& c : kEmbeddedCases) {
        SCOPED_TRACE(c.useImageB ? "image B" : "image A");
        ASSERT_TRUE(DecodeEmbedded(c.useImageB));
        const Buffer viaSelection = *buffer;
        const std::int32_t lengthViaSelection = imageLength;

        ASSERT_TRUE(DecodeHexLines(table.subspan(c.layout.firstLine, c.layout.lineCount),
                                   kMcuDecodeCapacity, *buffer, imageLength, sink));
        EXPECT_EQ(*buffer, viaSelection);
        EXPECT_EQ(imageLength, lengthViaSelection);
    }
}

// A repeated decode of A must give identical bytes, and one after B must show that the whole
// capacity is cleared before writing.
TEST_F(McuDecode, SecondDecodeGivesTheSameResultAndNoTraceOfTheOther) {
    ASSERT_TRUE(DecodeEmbedded(false));
    const Buffer first = *buffer;
    ASSERT_TRUE(DecodeEmbedded(false));
    EXPECT_EQ(*buffer, first);
    EXPECT_EQ(imageLength, kMcuImageA.dataBytes);

    // B is longer than A: decoding A after it must leave no B bytes behind.
    ASSERT_TRUE(DecodeEmbedded(true));
    ASSERT_TRUE(DecodeEmbedded(false));
    EXPECT_EQ(*buffer, first);
    EXPECT_EQ(imageLength, kMcuImageA.dataBytes);
}

// complete is the expected return value; imageLength is the byte count expected after the call,
// whether or not it stopped.
struct CapacityCase {
    const char* name;
    std::vector<std::string> lines;
    std::size_t capacity;
    bool complete;
    std::int32_t imageLength;
};

// Traced: 0x10 + 16 = 0x20 meets a 0x20 capacity; 0x11 + 16 = 0x21 does not, leaving the first
// record's 16. An empty record starting at 0x20 is still refused. Segment 1 gives 1 * 16 + 0 =
// 0x10, and 0x10 + 16 = 0x20. Linear 1 gives 0x10000 + 0xFF0 + 16 = 0x11000. A later segment
// record resets a linear base. Three 16-byte records at 0 would count 48 > 0x20, so the third is
// refused with 32 counted.
const CapacityCase kCapacityCases[] = {
    {"ends exactly at the capacity", {DataRecord(0x0010, Ramp(1, 16)), kEndOfFile}, 0x20, true, 16},
    {"ends one byte beyond",
     {DataRecord(0x0000, Ramp(1, 16)), DataRecord(0x0011, Ramp(1, 16)), kEndOfFile},
     0x20,
     false,
     16},
    {"empty record at the capacity", {DataRecord(0x0020, {}), kEndOfFile}, 0x20, false, 0},
    {"segment: 0x0001 * 16 + 0x0000 ends at the capacity",
     {ExtendedSegment(0x0001), DataRecord(0x0000, Ramp(1, 16)), kEndOfFile},
     0x20,
     true,
     16},
    {"segment: one byte further",
     {ExtendedSegment(0x0001), DataRecord(0x0001, Ramp(1, 16)), kEndOfFile},
     0x20,
     false,
     0},
    {"linear: last 16 bytes of 0x11000",
     {ExtendedLinear(0x0001), DataRecord(0x0FF0, Ramp(1, 16)), kEndOfFile},
     0x11000,
     true,
     16},
    {"linear: one byte beyond 0x11000",
     {ExtendedLinear(0x0001), DataRecord(0x0FF1, Ramp(1, 16)), kEndOfFile},
     0x11000,
     false,
     0},
    {"linear: the upper address far beyond",
     {ExtendedLinear(0xFFFF), DataRecord(0xFFF0, Ramp(1, 16)), kEndOfFile},
     0x11000,
     false,
     0},
    {"the last type 02/04 record governs",
     {ExtendedLinear(0x0001), ExtendedSegment(0x0000), DataRecord(0x0010, Ramp(1, 16)), kEndOfFile},
     0x20,
     true,
     16},
    {"a capacity above the buffer is held to the buffer: its last bytes",
     {ExtendedLinear(0x0001), DataRecord(0x17F0, Ramp(1, 16)), kEndOfFile},
     0x20000,
     true,
     16},
    {"a capacity above the buffer is held to the buffer: one beyond",
     {ExtendedLinear(0x0001), DataRecord(0x17F1, Ramp(1, 16)), kEndOfFile},
     0x20000,
     false,
     0},
    {"overlapping records may not count more bytes than the capacity",
     {DataRecord(0x0000, Ramp(1, 16)), DataRecord(0x0000, Ramp(1, 16)),
      DataRecord(0x0000, Ramp(1, 16)), kEndOfFile},
     0x20,
     false,
     32},
};

TEST_F(McuDecode, CapacityChecks) {
    for (const CapacityCase& c : kCapacityCases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        // whyStopped is streamed only on failure, to show why the decode stopped early.
        EXPECT_EQ(Decode(c.lines, c.capacity), c.complete) << whyStopped;
        EXPECT_EQ(imageLength, c.imageLength);
        EXPECT_TRUE(messages.empty());  // a record out of range is not a checksum error
    }
}

TEST_F(McuDecode, RecordsBeforeACapacityStopStayInTheBuffer) {
    EXPECT_FALSE(
        Decode({DataRecord(0x0000, Ramp(0x40, 16)), DataRecord(0x0018, Ramp(1, 16))}, 0x20));
    EXPECT_EQ(Bytes(0, 16), Ramp(0x40, 16));
    EXPECT_TRUE(AllZero(16, 0x20));
    EXPECT_NE(whyStopped.find("HEX line 2"), std::string::npos) << whyStopped;
}

TEST_F(McuDecode, HighRecordChecksumCoversItsSixteenBitAddress) {
    const std::vector<std::uint8_t> data{0xCF, 0x79, 0x27, 0xAB, 0x4B, 0x50, 0x48, 0x41};
    // Upper address 1 with offset 0x0DF8 puts the eight bytes at 0x10DF8.
    EXPECT_TRUE(Decode({ExtendedLinear(0x0001), DataRecord(0x0DF8, data), kEndOfFile}));
    EXPECT_EQ(Bytes(0x10DF8, 8), data);
    EXPECT_EQ(imageLength, 8);

    // The same record with its checksum taken over the absolute address
    // (one more 0x01 in the sum) is wrong.
    std::string absoluteSum = DataRecord(0x0DF8, data);
    // The last two characters are the checksum. Lowering it by one is the checksum of a sum that
    // is one larger, the extra 0x01 of the upper address.
    const std::uint32_t checksum = ReadHexField(absoluteSum, absoluteSum.size() - 2, 2);
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", (checksum - 1) & 0xFF);
    absoluteSum.replace(absoluteSum.size() - 2, 2, digits);
    EXPECT_FALSE(Decode({ExtendedLinear(0x0001), absoluteSum, kEndOfFile}));
    EXPECT_EQ(messages, std::vector<std::string>{"Check sum error!"});
}

// The bad record's bytes are still written and counted (imageLength 32), but nothing after it is
// read.
TEST_F(McuDecode, BadChecksumStopsWithTheMessageAfterStoringTheRecord) {
    std::string bad = DataRecord(0x0010, Ramp(0x30, 16));
    // Flipping the last digit between '0' and '1' changes the checksum by exactly one.
    bad.back() = bad.back() == '0' ? '1' : '0';
    EXPECT_FALSE(Decode(
        {DataRecord(0x0000, Ramp(1, 16)), bad, DataRecord(0x0020, Ramp(9, 16)), kEndOfFile}));
    EXPECT_EQ(messages, std::vector<std::string>{"Check sum error!"});
    EXPECT_EQ(imageLength, 32);
    EXPECT_EQ(Bytes(0x10, 16), Ramp(0x30, 16));
    EXPECT_TRUE(AllZero(0x20, 0x30));  // nothing after the bad record
    EXPECT_NE(whyStopped.find("HEX line 2"), std::string::npos) << whyStopped;
}

TEST_F(McuDecode, WorksWithoutAMessageSink) {
    std::string bad = DataRecord(0x0000, Ramp(1, 16));
    bad.back() = bad.back() == '0' ? '1' : '0';
    views.assign({bad});
    // An empty sink is accepted. imageLength 16 shows the bad record was still counted before the
    // stop.
    EXPECT_FALSE(DecodeHexLines(views, kMcuDecodeCapacity, *buffer, imageLength, {}));
    EXPECT_EQ(imageLength, 16);
}

// After the end-of-file record, even a line that is no record and one with a wrong checksum are
// ignored, and the decode succeeds.
TEST_F(McuDecode, NothingAfterTheEndOfFileRecordIsRead) {
    EXPECT_TRUE(Decode({DataRecord(0x0000, Ramp(1, 4)), kEndOfFile, "not a record",
                        DataRecord(0x0000, Ramp(0x80, 16)), ":10000000FF"}));
    EXPECT_EQ(imageLength, 4);
    EXPECT_EQ(Bytes(0, 4), Ramp(1, 4));
    EXPECT_TRUE(AllZero(4, 16));
}

// Types 03, 05 and 06 are skipped without their length, digits or checksum being checked, so none
// of these lines stops the decode or sends a message.
TEST_F(McuDecode, StartAddressAndUnknownRecordsAreSkippedEvenWhenMalformed) {
    EXPECT_TRUE(Decode({
        HexRecord(0x03, 0, {0x00, 0x00, 0x01, 0x00}),
        ":0400000300",          // start segment address, cut short, no checksum
        ":04000005GG",          // start linear address with non-hex digits
        ":FF000005",            // a byte count it does not hold
        ":0400000600000000FF",  // unknown type, wrong checksum
        DataRecord(0x0000, Ramp(1, 2)),
        kEndOfFile,
    }));
    EXPECT_EQ(imageLength, 2);
    EXPECT_TRUE(messages.empty());
}

TEST_F(McuDecode, AddressRecordsAreNotChecksummed) {
    // This type 04 line sets upper address 0x0001. Its bytes sum to 0x07, so a correct checksum
    // would be F9, yet the 00 it carries is accepted and the data lands at 0x10000.
    EXPECT_TRUE(Decode({":02000004000100", DataRecord(0x0000, Ramp(1, 2)), kEndOfFile}));
    EXPECT_EQ(Bytes(0x10000, 2), Ramp(1, 2));
}

// Unlike CheckMcuHexLines by default, the decoder reads lower-case hex digits.
TEST_F(McuDecode, LowerCaseRecordsDecode) {
    std::string lower = DataRecord(0x0000, {0xAB, 0xCD});
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return static_cast<char>(std::tolower(c)); });
    EXPECT_TRUE(Decode({lower, kEndOfFile}));
    EXPECT_EQ(Bytes(0, 2), (std::vector<std::uint8_t>{0xAB, 0xCD}));
}

struct MalformedCase {
    const char* name;
    std::vector<std::string> lines;
    std::int32_t imageLength;
};

// A 21-byte record is 1 + 8 + 42 + 2 = 53 characters, over 51. Bytes decoded before the bad line
// still count, as the 4 in the first case and in the case without an end-of-file record show.
const MalformedCase kMalformedCases[] = {
    {"a line without ':'", {DataRecord(0, Ramp(1, 4)), "10000000", kEndOfFile}, 4},
    {"an empty line", {"", kEndOfFile}, 0},
    {"a record longer than the 51-character working buffer",
     {DataRecord(0, Ramp(1, 21)), kEndOfFile},
     0},
    {"a data record shorter than its byte count", {":10000000010203", kEndOfFile}, 0},
    {"a bare ':'", {":", kEndOfFile}, 0},
    {"no end-of-file record", {DataRecord(0, Ramp(1, 4))}, 4},
    {"no lines at all", {}, 0},
};

// Each of these cases returns false and leaves a reason in whyStopped, but none is a checksum
// error, so the sink gets nothing.
TEST_F(McuDecode, MalformedLinesStopWithoutAMessage) {
    for (const MalformedCase& c : kMalformedCases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        whyStopped.clear();
        EXPECT_FALSE(Decode(c.lines));
        EXPECT_EQ(imageLength, c.imageLength);
        EXPECT_TRUE(messages.empty());
        EXPECT_FALSE(whyStopped.empty());
    }
}

TEST_F(McuDecode, TwentyDataBytesStillFitTheWorkingBuffer) {
    const std::string longest = DataRecord(0, Ramp(1, 20));
    // 1 + 8 + 20 * 2 + 2 = 51 characters, exactly the working buffer's length.
    ASSERT_EQ(longest.size(), 51u);
    EXPECT_TRUE(Decode({longest, kEndOfFile}));
    EXPECT_EQ(Bytes(0, 20), Ramp(1, 20));
}

}  // namespace
