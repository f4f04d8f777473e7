/*
 * Tests the DSP image builders and DspLastBlockIndex. The builders write a 4-byte header followed
 * by each word, most significant byte first, then zero the rest of the first kDspClearedBytes and
 * set imageLength. The header holds the image length big-endian, followed by the low 16 bits of
 * the sum of every word byte. The image length is 4 plus 4 bytes per word; for example, 6144 words
 * give 24580, which is 0x6004. The fixture fills the buffer with 0xEE, so any byte the builder
 * does not touch stays visible.
 */
#include "images/DspImageBuilder.h"
#include "images/DspWords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <vector>

namespace {

using Buffer = std::array<std::uint8_t, kImageBufferBytes>;

class DspBuild : public ::testing::Test {
  protected:
    // 0xEE differs from the zeros the builder writes, so a cleared byte and an untouched byte can
    // be told apart.
    DspBuild() { buffer->fill(0xEE); }

    // Checks the half-open range [from, to).
    bool AllZero(std::size_t from, std::size_t to) const {
        return std::all_of(buffer->begin() + from, buffer->begin() + to,
                           [](std::uint8_t b) { return b == 0; });
    }

    std::unique_ptr<Buffer> buffer = std::make_unique<Buffer>();
    // Starts at -1 so each test sees the builder actually set the length.
    std::int32_t imageLength = -1;
};

struct BlockCase {
    bool useImageB;
    std::span<const std::uint32_t> words;
    std::int32_t length;
    // These are the image length's high and low bytes: 24580 is 0x6004, and 24616 is 0x6028.
    std::uint8_t lengthHigh, lengthLow;
    std::int32_t lastBlockIndex;  // the sequence sends one block more than this
};

const BlockCase kBlockCases[] = {
    {false, dspWordsA, 24580, 0x60, 0x04, 768},
    {true, dspWordsB, 24616, 0x60, 0x28, 769},
};

TEST_F(DspBuild, EmbeddedBlocks) {
    for (const BlockCase& c : kBlockCases) {
        SCOPED_TRACE(c.useImageB ? "block B" : "block A");
        // The fixture constructor runs once per test, but this loop builds twice, so the buffer is
        // refilled for each case.
        buffer->fill(0xEE);
        BuildDspImage(c.useImageB, *buffer, imageLength);
        ASSERT_EQ(imageLength, c.length);
        EXPECT_EQ((*buffer)[0], c.lengthHigh);
        EXPECT_EQ((*buffer)[1], c.lengthLow);

        // Adds up every data byte; the header keeps only bits 8 to 15 and 0 to 7 of this total.
        std::uint64_t fullSum = 0;
        for (std::size_t i = 0; i < c.words.size(); ++i) {
            const std::uint32_t w = c.words[i];
            // Word i starts at byte 4 + 4i, just after the header.
            const std::uint8_t* at = buffer->data() + 4 + 4 * i;
            ASSERT_EQ(at[0], w >> 24) << "word " << i;  // most significant byte first
            ASSERT_EQ(at[1], (w >> 16) & 0xFF) << "word " << i;
            ASSERT_EQ(at[2], (w >> 8) & 0xFF) << "word " << i;
            ASSERT_EQ(at[3], w & 0xFF) << "word " << i;
            fullSum += (w >> 24) + ((w >> 16) & 0xFF) + ((w >> 8) & 0xFF) + (w & 0xFF);
        }
        EXPECT_EQ((*buffer)[2], (fullSum >> 8) & 0xFF);
        EXPECT_EQ((*buffer)[3], fullSum & 0xFF);
        // Everything from the end of the image up to kDspClearedBytes must have been zeroed.
        EXPECT_TRUE(AllZero(static_cast<std::size_t>(c.length), kDspClearedBytes));
        EXPECT_EQ((*buffer)[kDspClearedBytes], 0xEE);  // only the first 64 KiB are cleared

        // Both expected indices equal the length divided by 32 and rounded down: 24580 gives 768
        // and 24616 gives 769.
        EXPECT_EQ(DspLastBlockIndex(imageLength), c.lastBlockIndex);
        EXPECT_EQ(DspLastBlockIndex(imageLength) + 1, c.useImageB ? 770 : 769);
    }
}

TEST(DspWords, BeginAndEndWithZeroWords) {
    for (const std::span<const std::uint32_t> words :
         {std::span<const std::uint32_t>(dspWordsA), std::span<const std::uint32_t>(dspWordsB)}) {
        // Both embedded tables must open with kDspLeadingZeroWords zero words and close with
        // kDspTrailingZeroWords zero words.
        EXPECT_TRUE(std::all_of(words.begin(), words.begin() + kDspLeadingZeroWords,
                                [](std::uint32_t w) { return w == 0; }));
        EXPECT_TRUE(std::all_of(words.end() - kDspTrailingZeroWords, words.end(),
                                [](std::uint32_t w) { return w == 0; }));
    }
}

TEST_F(DspBuild, SumKeepsOnlyItsLowSixteenBits) {
    // 65 words of FF bytes: 260 * 255 = 66300 = 0x102FC.
    const std::vector<std::uint32_t> words(65, 0xFFFFFFFF);
    ASSERT_TRUE(BuildDspImageFromWords(words, *buffer, imageLength));
    EXPECT_EQ(imageLength, 264);
    // 0x0108 is 264, which is 4 + 65 * 4; 0x02FC is 0x102FC with its carry above 16 bits dropped.
    const std::array<std::uint8_t, 4> header{0x01, 0x08, 0x02, 0xFC};
    EXPECT_TRUE(std::equal(header.begin(), header.end(), buffer->begin()));
}

// B's image is 36 bytes longer than A's, so rebuilding A must zero B's tail for the buffer to
// match A built alone.
TEST_F(DspBuild, BlockAAfterBlockBLeavesNoTraceOfB) {
    BuildDspImage(false, *buffer, imageLength);
    const Buffer alone = *buffer;

    BuildDspImage(true, *buffer, imageLength);
    BuildDspImage(false, *buffer, imageLength);
    EXPECT_EQ(imageLength, 24580);
    EXPECT_EQ(*buffer, alone);
    // The last block sent (768) carries A's final 4 bytes, then zeros.
    EXPECT_TRUE(AllZero(24580, 24608));
}

TEST_F(DspBuild, NoWordsGiveTheBareHeader) {
    // An empty table gives length 4 and a sum of 0, so from byte 2 onward everything is zero.
    ASSERT_TRUE(BuildDspImageFromWords({}, *buffer, imageLength));
    EXPECT_EQ(imageLength, 4);
    EXPECT_TRUE(AllZero(2, kDspClearedBytes));
    EXPECT_EQ((*buffer)[0], 0x00);
    EXPECT_EQ((*buffer)[1], 0x04);
}

TEST_F(DspBuild, TablesBeyondTheSixteenBitLengthAreRefused) {
    // 16382 words give 4 + 65528 = 65532, which still fits in the two length bytes as 0xFFFC.
    const std::vector<std::uint32_t> largest(16382, 0x01020304);  // L = 65532
    ASSERT_TRUE(BuildDspImageFromWords(largest, *buffer, imageLength));
    EXPECT_EQ(imageLength, 65532);
    EXPECT_EQ((*buffer)[0], 0xFF);
    EXPECT_EQ((*buffer)[1], 0xFC);

    const std::vector<std::uint32_t> tooMany(16383, 0x01020304);  // L = 65536 would read 0
    // On refusal the length is 0 and the whole cleared region is zero, header included.
    EXPECT_FALSE(BuildDspImageFromWords(tooMany, *buffer, imageLength));
    EXPECT_EQ(imageLength, 0);
    EXPECT_TRUE(AllZero(0, kDspClearedBytes));
}

TEST(DspLastBlockIndex, ExactMultipleStillGetsAFurtherBlock) {
    // 64 divides evenly, yet the index is still 2 rather than 1.
    EXPECT_EQ(DspLastBlockIndex(64), 2);  // blocks 0, 1 and a block of zeros
    EXPECT_EQ(DspLastBlockIndex(4), 0);
    EXPECT_EQ(DspLastBlockIndex(31), 0);
}

}  // namespace
