/*
 * Checks BuildFrame and ParseReply against fixed byte sequences. In framed mode a packet goes out
 * as 10 02, then 00 01, then a length equal to the payload size plus one, then the code, the
 * payload, 10 03, and finally the XOR of every earlier byte. Raw mode passes the payload through
 * unchanged, and any other mode yields an empty frame. Replies that open with 10 02 are read as
 * framed; all others are read as a little-endian word followed by a payload. Most cases are
 * table-driven and named through SCOPED_TRACE.
 */
#include "protocol/FrameCodec.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

// One expected encoding: a packet and the exact bytes BuildFrame must produce for it in framed
// mode.
struct BuildCase {
    const char* name;
    Packet packet;
    Bytes frame;
};

Packet MakePacket(std::uint8_t address, std::uint8_t code, Bytes payload = {}) {
    Packet p(address, code);
    p.payload = std::move(payload);
    return p;
}

// clang-format off
const BuildCase kBuildCases[] = {
    {"unit type query", MakePacket(1, 0x10),
     {0x10, 0x02,  0x00, 0x01,  0x01, 0x10,  0x10, 0x03,  0x11}},
    {"parameter row 0", MakePacket(1, 0xA8, {0x00}),
     {0x10, 0x02,  0x00, 0x01,  0x02, 0xA8,  0x00,  0x10, 0x03,  0xAA}},
    {"unlock 01 00 01 00", MakePacket(1, 0x1A, {0x01, 0x00, 0x01, 0x00}),
     {0x10, 0x02,  0x00, 0x01,  0x05, 0x1A,  0x01, 0x00, 0x01, 0x00,  0x10, 0x03,  0x1F}},
    {"keep-alive", MakePacket(1, 0x12),
     {0x10, 0x02,  0x00, 0x01,  0x01, 0x12,  0x10, 0x03,  0x13}},
    {"payload holding DLE ETX goes out unstuffed", MakePacket(1, 0x53, {0x10, 0x03}),
     {0x10, 0x02,  0x00, 0x01,  0x03, 0x53,  0x10, 0x03,  0x10, 0x03,  0x43}},
};
// clang-format on

TEST(BuildFrame, FramedForms) {
    // Worked checksum for the unit type query: 10^02^00^01^01^10^10^03 = 0x11. In the last case
    // the payload bytes 10 03 are copied without doubling, so a trailer look-alike sits inside the
    // frame.
    for (const auto& c : kBuildCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BuildFrame(c.packet, frame::kFramed), c.frame);
    }
}

// The length byte counts 34 payload bytes plus the code, giving 35 (0x23). Adding 10 02, 00 01,
// the length byte, 10 03 and the checksum gives 43 bytes in total.
TEST(BuildFrame, DspBlockFrameIs43BytesWithLength35) {
    const Bytes image(64, 0xEE);
    const Bytes out = BuildFrame(MakeDspBlock(1, image, 0x12345678), frame::kFramed);
    ASSERT_EQ(out.size(), 43u);
    EXPECT_EQ(out[4], 0x23);
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i + 1 < out.size(); ++i) sum ^= out[i];
    EXPECT_EQ(out.back(), sum);
}

TEST(BuildFrame, RawAndUnknownModes) {
    Bytes block(70);
    std::iota(block.begin(), block.end(), std::uint8_t{1});
    const Packet packet = MakeBootStep(block.data(), block.size());
    EXPECT_EQ(BuildFrame(packet, frame::kRaw), block);
    // Mode 2 and mode 0xFF both yield an empty frame, whether the packet is a boot step or a
    // command.
    EXPECT_TRUE(BuildFrame(packet, 2).empty());
    EXPECT_TRUE(BuildFrame(MakePacket(1, 0x10), 0xFF).empty());
}

struct ParseCase {
    const char* name;
    Bytes bytes;
    std::uint8_t address;
    std::uint8_t code;
    std::uint32_t word;
    Bytes payload;
};

// Pads head out to size bytes, with each added byte equal to its own index, so the expected
// payload tails can be taken straight from the input.
Bytes Unframed(std::initializer_list<std::uint8_t> head, std::size_t size = 64) {
    Bytes b(head);
    for (std::size_t i = b.size(); i < size; ++i) b.push_back(static_cast<std::uint8_t>(i));
    return b;
}

Bytes Tail(const Bytes& b, std::size_t from, std::size_t to) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
                 b.begin() + static_cast<std::ptrdiff_t>(to));
}

// Framed replies take the address from byte 2 and the code from byte 5, and read LEN-1 payload
// bytes from byte 6 onward, stopping early at the end of input; the checksum is never checked. For
// example, LEN 0x40 on an 11-byte input yields only the 5 bytes after the code, and that count
// includes the trailer and checksum.
TEST(ParseReply, Cases) {
    const Bytes echo = Unframed({0x34, 0x12, 0x00, 0x00});
    Bytes lookalike = Unframed({0x10, 0x02, 0x01, 0x00, 0x05});
    // These two bytes place 10 03 near the end, yet the expected payload still stops at byte 10,
    // so LEN 5 bounds the read, not the trailer.
    lookalike[61] = 0x10;
    lookalike[62] = 0x03;
    const Bytes shortUnframed = Unframed({0x78, 0x56, 0x34, 0x12}, 10);
    // clang-format off
    const ParseCase cases[] = {
        {"framed, checksum ignored",
         {0x10, 0x02, 0x01, 0x00, 0x03, 0x10, 0xAA, 0xBB, 0x10, 0x03, 0x99},
         1, 0x10, 0, {0xAA, 0xBB}},
        {"framed, no payload", {0x10, 0x02, 0x01, 0x00, 0x01, 0x53, 0x10, 0x03, 0x42},
         1, 0x53, 0, {}},
        {"framed, LEN 0 gives an empty payload", {0x10, 0x02, 0x01, 0x00, 0x00, 0x53, 0x10, 0x03, 0x42},
         1, 0x53, 0, {}},
        {"framed, LEN past the input reads only what is there",
         {0x10, 0x02, 0x01, 0x00, 0x40, 0x52, 0x41, 0x42, 0x10, 0x03, 0x00},
         1, 0x52, 0, {0x41, 0x42, 0x10, 0x03, 0x00}},
        {"framed, too short for a code", {0x10, 0x02, 0x10, 0x03, 0x07}, 0x10, 0, 0, {}},
        {"unframed echo", echo, 0, 0, 0x1234, Tail(echo, 4, 64)},
        {"unframed lookalike is read as framed", lookalike, 1, lookalike[5], 0, Tail(lookalike, 6, 10)},
        {"unframed, short input", shortUnframed, 0, 0, 0x12345678, Tail(shortUnframed, 4, 10)},
        {"unframed, two bytes", {0x01, 0x02}, 0, 0, 0x0201, {}},
        {"empty", {}, 0, 0, 0, {}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Packet reply = ParseReply(c.bytes);
        EXPECT_EQ(reply.address, c.address);
        EXPECT_EQ(reply.code, c.code);
        EXPECT_EQ(reply.word, c.word);
        EXPECT_EQ(reply.payload, c.payload);
    }
}

// The input is 80 bytes, but the unframed payload stops at byte 64, leaving 64 - 4 = 60 payload
// bytes.
TEST(ParseReply, UnframedPayloadStopsAt64Bytes) {
    const Bytes longer = Unframed({0x01, 0x00, 0x00, 0x00}, 80);
    const Packet reply = ParseReply(longer);
    EXPECT_EQ(reply.payload.size(), 60u);
}

}  // namespace
