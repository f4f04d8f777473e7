/*
 * Checks how packets are built. This covers the default form, MakeCommand keeping one byte per
 * argument, the boot-loader and raw boot-step forms, and bounds-checked payload reads. It also
 * covers MakeDspBlock, which puts the block number big-endian in front of one 32-byte slice of an
 * image and XORs that slice with a four-byte key taken least significant byte first.
 */
#include "protocol/Packet.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <stdexcept>

namespace {

TEST(Packet, DefaultAndArgumentForms) {
    const Packet none;
    EXPECT_EQ(none.address, 0);
    EXPECT_EQ(none.code, 0);
    EXPECT_TRUE(none.payload.empty());

    const Packet rowRead = MakeCommand(1, 0xA8, 0x10A);  // only the low 8 bits are kept
    EXPECT_EQ(rowRead.payload, Bytes({0x0A}));

    const Packet unlock = MakeCommand(1, 0x1A, 1, 0, 1, 0);
    EXPECT_EQ(unlock.address, 1);
    EXPECT_EQ(unlock.code, 0x1A);
    EXPECT_EQ(unlock.payload, Bytes({0x01, 0x00, 0x01, 0x00}));

    const Packet iap = MakeEnterBootLoader(0x08);
    EXPECT_EQ(iap.address, 1);
    EXPECT_EQ(iap.code, 0x08);
    EXPECT_TRUE(iap.payload.empty());

    std::array<std::uint8_t, 70> block{};
    std::iota(block.begin(), block.end(), std::uint8_t{0x80});
    // A raw boot step carries address 0, code 0 and the block verbatim, which is what BuildFrame's
    // raw mode sends out unchanged.
    const Packet raw = MakeBootStep(block.data(), block.size());
    EXPECT_EQ(raw.address, 0);
    EXPECT_EQ(raw.code, 0);
    EXPECT_EQ(raw.payload, Bytes(block.begin(), block.end()));
}

TEST(Packet, PayloadAccessorIsBoundsTested) {
    const Packet packet = MakeCommand(1, 0xA8, 7);
    EXPECT_EQ(packet.PayloadAt(0), 7);
    try {
        (void)packet.PayloadAt(1);
        FAIL() << "a read past the payload must throw";
    } catch (const std::out_of_range& e) {
        // This message check depends on the wording the standard library gives vector bounds
        // errors.
        EXPECT_STREQ(e.what(), "vector");
    }
    EXPECT_THROW((void)Packet().PayloadAt(0), std::out_of_range);
}

class DspBlockPacket : public ::testing::Test {
  protected:
    void SetUp() override {
        // Bytes that differ at every offset, so a shifted block shows.
        for (std::size_t i = 0; i < image.size(); ++i) {
            // Both i * 7 and i / 256 vary, so a block taken at the wrong offset differs from the
            // expected bytes.
            image[i] = static_cast<std::uint8_t>((i * 7 + i / 256) & 0xFF);
        }
    }
    // 0x2480 bytes make 292 blocks of 32 bytes, so block 0x0123 (291) is the last one and starts
    // at 291 * 32 = 0x2460.
    std::array<std::uint8_t, 0x2480> image{};
};

TEST_F(DspBlockPacket, UnscrambledWhileKeyIsZero) {
    const Packet packet = MakeDspBlock(0x0123, image, 0);
    EXPECT_EQ(packet.address, 1);
    EXPECT_EQ(packet.code, 0x53);
    ASSERT_EQ(packet.payload.size(), 34u);
    // Block number 0x0123 is written high byte first, as 0x01 then 0x23, ahead of the 32 image
    // bytes.
    EXPECT_EQ(packet.payload[0], 0x01);
    EXPECT_EQ(packet.payload[1], 0x23);
    EXPECT_EQ(Bytes(packet.payload.begin() + 2, packet.payload.end()),
              Bytes(image.begin() + 0x2460, image.begin() + 0x2480));
}

TEST_F(DspBlockPacket, KeyIsAppliedLeastSignificantByteFirst) {
    const Packet lowOnly = MakeDspBlock(0x0123, image, 0x000000A5);
    // With key 0x000000A5, only the bytes at i % 4 == 0 change, because the upper three key bytes
    // are zero.
    for (std::size_t i = 0; i < 32; ++i) {
        const std::uint8_t plain = image[0x2460 + i];
        const std::uint8_t expected =
            (i % 4 == 0) ? static_cast<std::uint8_t>(plain ^ 0xA5) : plain;
        EXPECT_EQ(lowOnly.payload[2 + i], expected) << "payload byte " << 2 + i;
    }

    // Block 0 starts at image offset 0. Byte i is XORed with key byte i % 4, so 0x11 applies first
    // and 0x44 last.
    const Packet full = MakeDspBlock(0, image, 0x44332211);
    const std::array<std::uint8_t, 4> keyBytes{0x11, 0x22, 0x33, 0x44};
    for (std::size_t i = 0; i < 32; ++i) {
        EXPECT_EQ(full.payload[2 + i], image[i] ^ keyBytes[i % 4]);
    }
}

TEST_F(DspBlockPacket, BlockOutsideTheImageIsRefused) {
    // Valid block indices run from 0 to 291; both 292 and -1 throw out_of_range.
    const std::size_t lastBlock = image.size() / 32 - 1;
    EXPECT_NO_THROW(MakeDspBlock(static_cast<std::int32_t>(lastBlock), image, 0));
    EXPECT_THROW(MakeDspBlock(static_cast<std::int32_t>(lastBlock + 1), image, 0),
                 std::out_of_range);
    EXPECT_THROW(MakeDspBlock(-1, image, 0), std::out_of_range);
}

}  // namespace
