/*
 * Drives the simulated unit through UnitHarness. A test writes host frames or boot-loader step
 * blocks, advances virtual time with Advance, collects the 64-byte reports sent with TakeSent, and
 * inspects core->State() and port for mode, bus presence, images and the command log. Replies
 * appear only as time advances, so each check first advances past the configured processing delay.
 * Run-mode replies are read by a local parser written apart from the unit's frame builder, and
 * update-mode replies by their little-endian echo and sequence words. Further groups cover the
 * parameter block and scramble word, DSP upload and check, fault knobs, the log and option
 * validation.
 */
#include "sim/ParameterBlock.h"
#include "sim/UnitTestSupport.h"

#include <gtest/gtest.h>

#include <set>

using namespace std::chrono_literals;
using simtest::Bytes;
using simtest::HostFrame;
using simtest::Le32;
using simtest::PutLe32;
using simtest::StepBlock;
using simtest::UnitHarness;

namespace {

// One parsed reply; payload excludes the code, LEN, the markers and the checksum.
struct UnitReply {
    std::uint8_t code = 0;
    Bytes payload;
};

// Reads a reply report the way the host does, independently of the unit's
// own frame builder: 10 02 01 00 LEN code payload 10 03 xor, zero padding.
::testing::AssertionResult ParseReply(const Bytes& report, UnitReply* reply, std::size_t skip = 0) {
    // skip is the number of junk bytes before the frame. Offsets below are relative to r = report
    // + skip, while the padding loop indexes report directly. LEN counts the code plus the
    // payload, so the frame is LEN + 8 bytes and the payload is LEN - 1 bytes: the unit-type
    // reply's LEN 2 gives code 0x10 and payload {0x13}.
    if (report.size() != 64) return ::testing::AssertionFailure() << "size " << report.size();
    const std::uint8_t* r = report.data() + skip;
    if (r[0] != 0x10 || r[1] != 0x02 || r[2] != 0x01 || r[3] != 0x00) {
        return ::testing::AssertionFailure() << "no 10 02 01 00";
    }
    const std::size_t len = r[4];
    if (skip + len + 8 > 64) return ::testing::AssertionFailure() << "LEN " << len;
    if (r[len + 5] != 0x10 || r[len + 6] != 0x03) return ::testing::AssertionFailure() << "end";
    std::uint8_t x = 0;
    // The checksum is the XOR of the first LEN + 7 bytes, from DLE STX through DLE ETX.
    for (std::size_t i = 0; i < len + 7; ++i) x ^= r[i];
    if (x != r[len + 7]) return ::testing::AssertionFailure() << "checksum";
    // Every byte after the checksum up to 64 must be zero, so trailing garbage fails the parse.
    for (std::size_t i = skip + len + 8; i < 64; ++i) {
        if (report[i] != 0) return ::testing::AssertionFailure() << "padding at " << i;
    }
    reply->code = r[5];
    reply->payload.assign(r + 6, r + 5 + len);
    return ::testing::AssertionSuccess();
}

// Default options with FastTiming delays; the reset test below keeps the default timing instead.
UnitOptions Fast() {
    UnitOptions o;
    o.timing = FastTiming();
    return o;
}

// ---------------------------------------------------------------------------
// Run mode

TEST(UnitRunMode, UnitTypeReplyBytes) {
    UnitHarness unit(Fast());
    unit.Write(HostFrame(0x10));  // 10 02 00 01 01 10 10 03 11
    unit.Advance(10ms);
    const auto sent = unit.TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    // clang-format off
    Bytes expected = {
        0x10, 0x02,  // DLE STX
        0x01, 0x00,  // address, reserved
        0x02, 0x10,  // LEN, code
        0x13,        // unit type
        0x10, 0x03,  // DLE ETX
        0x01,        // xor of all bytes before
    };
    // clang-format on
    expected.resize(64, 0);
    // The reply fills exactly one 64-byte report. The checksum traces as 10^02 = 12, ^01 = 13, ^00
    // = 13, ^02 = 11, ^10 = 01, ^13 = 12, ^10 = 02, ^03 = 01.
    EXPECT_EQ(sent[0], expected);
}

TEST(UnitRunMode, EveryCommandIsAnsweredOnceWithItsCode) {
    UnitOptions options = Fast();
    const ParameterBlock block = MakeParameterBlock(options);
    // The expected payload for a row request is the row index, then block.Row(n). The block comes
    // from the same options the unit is given, so both hold the same bytes: row 0 gives 1 + 50
    // bytes and row 10 gives 1 + 16.
    auto row = [&](std::uint8_t n) {
        Bytes p{n};
        const auto data = block.Row(n);
        p.insert(p.end(), data.begin(), data.end());
        return p;
    };
    const std::string text = descriptions::kImageB;
    struct Case {
        const char* what;
        Bytes frame;
        std::uint8_t code;
        Bytes payload;
    };
    // Each command gets exactly one reply with its own code. Rows above 10 echo only the index, a
    // request without a row gets an empty payload, and an unknown code still gets an empty reply.
    const Case cases[] = {
        {"unit type", HostFrame(0x10), 0x10, {0x13}},
        {"description", HostFrame(0x52), 0x52, Bytes(text.begin(), text.end())},
        {"refused", HostFrame(0x11), 0x11, {}},
        {"parameter row 0", HostFrame(0xA8, {0}), 0xA8, row(0)},
        {"parameter row 9", HostFrame(0xA8, {9}), 0xA8, row(9)},
        {"parameter row 10 is 16 bytes", HostFrame(0xA8, {10}), 0xA8, row(10)},
        {"row above 10 has no data", HostFrame(0xA8, {11}), 0xA8, {11}},
        {"row request without a row", HostFrame(0xA8), 0xA8, {}},
        {"unlock", HostFrame(0x1A, {1, 0, 1, 0}), 0x1A, {}},
        {"keep-alive", HostFrame(0x12), 0x12, {}},
        {"finish", HostFrame(0x04), 0x04, {}},
        {"any other code", HostFrame(0x77, {1, 2}), 0x77, {}},
    };
    // One harness serves every case, so each reply is taken before the next frame is written.
    UnitHarness unit(options);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        unit.Write(c.frame);
        unit.Advance(10ms);
        const auto sent = unit.TakeSent();
        ASSERT_EQ(sent.size(), 1u);
        UnitReply reply;
        ASSERT_TRUE(ParseReply(sent[0], &reply));
        EXPECT_EQ(reply.code, c.code);
        EXPECT_EQ(reply.payload, c.payload);
    }
    EXPECT_EQ(row(0).size(), 51u);
    EXPECT_EQ(row(10).size(), 17u);
}

TEST(UnitRunMode, WhatIsNotAFrameForThisUnitGetsNoReply) {
    // Flipping every bit of the last byte breaks only the checksum.
    Bytes badChecksum = HostFrame(0x10);
    badChecksum.back() ^= 0xFF;
    Bytes otherAddress = HostFrame(0x10);
    // Byte 3 holds the address. Changing 01 to 02 alters the XOR by 01 ^ 02 = 03, so the checksum
    // is patched and only the address is wrong.
    otherAddress[3] = 0x02;
    otherAddress.back() ^= 0x03;
    Bytes lengthPastReport = HostFrame(0x10);
    // LEN 60 makes the frame 68 bytes, past the 64-byte report.
    lengthPastReport[4] = 60;
    struct Case {
        const char* what;
        Bytes frame;
        const char* note;
    };
    const Case cases[] = {
        {"wrong checksum", badChecksum, "checksum"},
        {"another address", otherAddress, "address 02"},
        {"length past the report", lengthPastReport, "runs past"},
        {"zeros", Bytes(64, 0), "not a frame"},
    };
    UnitHarness unit(Fast());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        unit.Write(c.frame);
        unit.Advance(10ms);
        EXPECT_TRUE(unit.TakeSent().empty());
        // A dropped report is still logged, with a note naming why it was not accepted.
        EXPECT_NE(unit.core->State().log.back().note.find(c.note), std::string::npos)
            << unit.core->State().log.back().note;
    }
    // A numbered report is not this device's either.
    const Bytes numbered = {0x01, 0x10, 0x02, 0x00, 0x01, 0x01, 0x10, 0x10, 0x03, 0x11};
    // The leading 0x01 is a report ID. The frame after it is valid, yet even when passed straight
    // to OnOutputReport it gets no reply.
    unit.core->OnOutputReport(numbered.data(), numbered.size());
    unit.Advance(10ms);
    EXPECT_TRUE(unit.TakeSent().empty());
}

TEST(UnitRunMode, IapResetLeavesAndComesBackInUpdateModeAsANewDevice) {
    UnitOptions options;  // real-unit timing
    UnitHarness unit(options);
    unit.Write(HostFrame(0x08));
    // With real-unit timing the unit is still on the bus 1 ms after the reset command, gone by 10
    // ms, still away at 1410 ms, and back in update mode by 1610 ms.
    unit.Advance(1ms);
    EXPECT_TRUE(unit.port.onBus);
    // Still there, but restarting: nothing more is answered.
    unit.Write(HostFrame(0x10));
    unit.Advance(9ms);
    EXPECT_FALSE(unit.port.onBus);
    unit.Advance(1400ms);
    EXPECT_FALSE(unit.port.onBus);
    unit.Advance(200ms);
    ASSERT_TRUE(unit.port.onBus);
    EXPECT_EQ(unit.port.mode, UnitMode::Update);
    // The unit leaves once and rejoins in update mode, after which instance reads 2.
    EXPECT_EQ(unit.port.events, (std::vector<std::string>{"join run", "leave", "join update"}));
    EXPECT_EQ(unit.core->State().instance, 2u);
    // The boot loader sends nothing before its first block.
    unit.Advance(100ms);
    EXPECT_TRUE(unit.TakeSent().empty());
}

// ---------------------------------------------------------------------------
// Update mode

UnitOptions InBootLoader() {
    // Fast timing, but the unit starts directly in the boot loader without going through the
    // reset.
    UnitOptions o = Fast();
    o.startMode = UnitMode::Update;
    return o;
}

TEST(UnitBootLoader, StepRepliesEchoSumAndSequenceAndCarryStepData) {
    UnitOptions options = InBootLoader();
    options.bootFirmwareVersion = 0x21;
    options.deviceId = 0x12345678;
    options.configWord1 = 0xA1B2C3D4;
    options.configWord2 = 0x01020304;
    // Sync's packet number sits at byte 8 of its block and must come back at byte 8 of the reply.
    Bytes sync = StepBlock(0x81, 2);
    sync[8] = 2;
    struct Case {
        const char* what;
        Bytes block;
        Bytes data;  // expected reply bytes from 8
    };
    // Expected data from byte 8: the version as one byte, then the device ID and each config word
    // little-endian, word 1 before word 2.
    const Case cases[] = {
        {"Connect", StepBlock(0x80, 1), {}},
        {"Sync carries its packet number", sync, {0x02}},
        {"firmware version", StepBlock(0x82, 3), {0x21}},
        {"device id", StepBlock(0x83, 4), {0x78, 0x56, 0x34, 0x12}},
        {"config words", StepBlock(0x84, 5), {0xD4, 0xC3, 0xB2, 0xA1, 0x04, 0x03, 0x02, 0x01}},
    };
    UnitHarness unit(options);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        unit.Write(c.block);
        unit.Advance(1ms);
        auto sent = unit.TakeSent();
        ASSERT_FALSE(sent.empty());
        const Bytes& reply = sent.back();
        std::uint32_t sum = 0;
        for (auto b : c.block) sum += b;
        // Bytes 0..3 must echo the sum of every byte of the block answered, bytes 4..7 the block's
        // sequence plus one, and everything after the step data must be zero.
        EXPECT_EQ(Le32(reply, 0), sum);
        EXPECT_EQ(Le32(reply, 4), Le32(c.block, 4) + 1);
        Bytes data(reply.begin() + 8,
                   reply.begin() + 8 + static_cast<std::ptrdiff_t>(c.data.size()));
        EXPECT_EQ(data, c.data);
        EXPECT_TRUE(std::all_of(reply.begin() + 8 + static_cast<std::ptrdiff_t>(c.data.size()),
                                reply.end(), [](auto b) { return b == 0; }));
    }
    // The Connect block 80 .. 01 sums to 0x81: the reply starts 81 00 00 00 02.
    unit.Write(StepBlock(0x80, 1));
    unit.Advance(1ms);
    const Bytes reply = unit.TakeSent().back();
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 8),
              (Bytes{0x81, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}));
}

TEST(UnitBootLoader, LatestReplyRepeatsEveryPollUntilTheNextReplacesIt) {
    UnitOptions options = InBootLoader();
    // Processing takes 3 ms, and the latest reply is resent every 1 ms poll: nothing at 2 ms, the
    // first reply at 3 ms, then one per millisecond, so 10 over the next 10 ms, all with sequence
    // 2.
    options.timing.stepProcessing = 3ms;
    options.timing.pollInterval = 1ms;
    UnitHarness unit(options);
    unit.Write(StepBlock(0x80, 1));
    unit.Advance(2ms);
    EXPECT_TRUE(unit.TakeSent().empty());  // still processing
    unit.Advance(1ms);
    EXPECT_EQ(unit.TakeSent().size(), 1u);
    unit.Advance(10ms);
    auto sent = unit.TakeSent();
    EXPECT_EQ(sent.size(), 10u);
    for (const auto& r : sent) EXPECT_EQ(Le32(r, 4), 2u);

    // The next block: the old reply goes on until its reply is ready.
    unit.Write(StepBlock(0x82, 2));
    // During the next block's first 2 ms, the previous reply with sequence 2 is still sent at each
    // poll.
    unit.Advance(2ms);
    sent = unit.TakeSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(Le32(sent.back(), 4), 2u);
    unit.Advance(5ms);
    sent = unit.TakeSent();
    ASSERT_EQ(sent.size(), 5u);  // ready after 3 ms, then every millisecond
    for (const auto& r : sent) EXPECT_EQ(Le32(r, 4), 3u);
}

TEST(UnitBootLoader, WithoutStreamingEachReplyGoesOutOnce) {
    UnitOptions options = InBootLoader();
    // With streaming off, each reply is sent once, so two blocks give exactly two reports, in the
    // order written.
    options.timing.streamReplies = false;
    UnitHarness unit(options);
    unit.Write(StepBlock(0x80, 1));
    unit.Write(StepBlock(0x81, 2));
    unit.Advance(100ms);
    const auto sent = unit.TakeSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(Le32(sent[0], 4), 2u);
    EXPECT_EQ(Le32(sent[1], 4), 3u);
}

TEST(UnitBootLoader, StartProgramIsSlowerAndBlocksAreWorkedThroughInOrder) {
    UnitOptions options = InBootLoader();
    options.timing.startProgramProcessing = 100ms;
    options.timing.dataProcessing = 2ms;
    options.timing.streamReplies = false;
    UnitHarness unit(options);
    Bytes start = StepBlock(0x85, 3);
    // Bytes 12..15 hold the declared image length. Blocks are worked through one at a time: the
    // Start Program reply comes at 100 ms, and the data block's 2 ms start only then. Its reply,
    // with sequence 5 + 1 = 6, therefore arrives at 102 ms.
    PutLe32(start, 12, 100);
    unit.Write(start);
    unit.Write(StepBlock(0x00, 5));
    unit.Advance(99ms);
    EXPECT_TRUE(unit.TakeSent().empty());
    unit.Advance(1ms);
    EXPECT_EQ(unit.TakeSent().size(), 1u);
    unit.Advance(2ms);
    const auto sent = unit.TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Le32(sent[0], 4), 6u);
}

// Start Program declares the length; data past it is not kept; Reset brings
// the unit back in run mode with the new firmware.
TEST(UnitBootLoader, WritesTheDeclaredImageAndRestartsIntoIt) {
    UnitOptions options = InBootLoader();
    options.descriptionAfterUpdate = descriptions::kImageA;
    UnitHarness unit(options);
    Bytes image(130);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i + 1);

    // Trace: 48 image bytes ride in Start Program at offset 16, then 56 per data block from offset
    // 8. The loop runs while offset < 186, so data blocks start at 48, 104 and 160. The block at
    // 104 holds the last 26 image bytes and then 0xEE fill; the block at 160 is all fill. The
    // stored image must equal the 130 bytes, so nothing past the declared length is kept.
    Bytes start = StepBlock(0x85, 3);
    PutLe32(start, 12, static_cast<std::uint32_t>(image.size()));
    std::copy(image.begin(), image.begin() + 48, start.begin() + 16);
    unit.Write(start);
    std::size_t offset = 48;
    std::uint32_t sequence = 5;
    while (offset < image.size() + 56) {  // one block too many: its bytes are not kept
        Bytes data = StepBlock(0x00, sequence);
        for (std::size_t i = 0; i < 56; ++i) data[8 + i] = 0xEE;
        for (std::size_t i = 0; i < 56 && offset + i < image.size(); ++i) {
            data[8 + i] = image[offset + i];
        }
        unit.Write(data);
        offset += 56;
        // Data blocks use sequences 5, 7 and 9, and the reset block then uses 11.
        sequence += 2;
    }
    unit.Advance(50ms);
    UnitState s = unit.core->State();
    EXPECT_EQ(s.mcuImage, image);
    EXPECT_EQ(s.mcuDeclaredLength, 130u);
    EXPECT_TRUE(s.mcuComplete);
    // Until the reset, the unit still reports its old description.
    EXPECT_EQ(s.description, descriptions::kImageB);

    unit.Write(StepBlock(0x86, sequence));
    unit.Advance(5ms);
    unit.TakeSent();
    unit.Advance(100ms);
    EXPECT_TRUE(unit.TakeSent().empty());  // a reset has no reply and ends the streaming
    s = unit.core->State();
    EXPECT_EQ(s.mode, UnitMode::Run);
    EXPECT_TRUE(s.onBus);
    EXPECT_TRUE(s.runsUpdatedFirmware);
    EXPECT_EQ(s.description, descriptions::kImageA);
    EXPECT_EQ(unit.port.events, (std::vector<std::string>{"join update", "leave", "join run"}));
}

TEST(UnitBootLoader, AHalfWrittenImageCannotStartSoTheBootLoaderComesBack) {
    UnitHarness unit(Fast());  // starts in run mode with a working application
    Bytes start = StepBlock(0x85, 3);
    PutLe32(start, 12, 1000);
    unit.Write(HostFrame(0x08));
    unit.Advance(50ms);
    ASSERT_EQ(unit.port.mode, UnitMode::Update);
    // Start Program declares 1000 bytes, but none follow before the reset, so the image is
    // incomplete and the unit stays in update mode.
    unit.Write(start);
    unit.Write(StepBlock(0x86, 4));
    unit.Advance(100ms);
    EXPECT_EQ(unit.port.mode, UnitMode::Update);
    EXPECT_FALSE(unit.core->State().runsUpdatedFirmware);

    // A reset without touching the flash starts the old application again.
    UnitHarness other(Fast());
    other.Write(HostFrame(0x08));
    other.Advance(50ms);
    // Only Connect precedes this reset, so no Start Program ever reaches the second unit.
    other.Write(StepBlock(0x80, 1));
    other.Write(StepBlock(0x86, 2));
    other.Advance(100ms);
    EXPECT_EQ(other.port.mode, UnitMode::Run);
}

TEST(UnitBootLoader, DeclaredLengthBeyondTheFlashIsCut) {
    UnitHarness unit(InBootLoader());
    Bytes start = StepBlock(0x85, 3);
    // Bytes 8..11 hold the start address. From 0x10FF0 the test expects room for only 0x11000 -
    // 0x10FF0 = 16 bytes, so the length 0xFFFFFFFF is cut to 16. Only 16 of the 48 first data
    // bytes are then kept, and the log notes the cut.
    PutLe32(start, 8, 0x10FF0);
    PutLe32(start, 12, 0xFFFFFFFF);
    unit.Write(start);
    unit.Advance(10ms);
    const UnitState s = unit.core->State();
    EXPECT_EQ(s.mcuDeclaredLength, 0x11000u - 0x10FF0u);
    EXPECT_EQ(s.mcuImage.size(), 16u);
    EXPECT_NE(s.log.back().note.find("exceeds the flash"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Parameter block, scramble word, DSP image

TEST(UnitParameterBlock, ScrambleWordFromSelectorAndMask) {
    ParameterBlock::Bytes bytes{};
    // The eight scramble bytes are stored XORed with c (0x55); the test fixes the word they must
    // yield, 0x40302010.
    bytes[0] = 2;     // k: the scramble bytes start at 16k + 5 = 37
    bytes[2] = 0x55;  // c
    const std::uint8_t scramble[8] = {0x11, 0x22, 0x33, 0x44, 0x01, 0x02, 0x03, 0x04};
    for (int i = 0; i < 8; ++i) bytes[37 + i] = scramble[i] ^ 0x55;
    const auto block = ParameterBlock::FromBytes(bytes, nullptr);
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->ScrambleWord(), 0x40302010u);

    // The last selector reaches bytes 501..508, still inside the block.
    bytes[0] = 31;
    EXPECT_TRUE(ParameterBlock::FromBytes(bytes, nullptr).has_value());
    bytes[0] = 32;
    std::string error;
    EXPECT_FALSE(ParameterBlock::FromBytes(bytes, &error).has_value());
    EXPECT_NE(error.find("above 31"), std::string::npos);
}

TEST(UnitParameterBlock, SeededBlocksAreFixedUsableAndDiffer) {
    std::set<std::uint32_t> words;
    // Each of 2000 seeds must give a selector of at most 31 and a non-zero word. More than 1900
    // distinct words shows the seeds spread, and seed 7 built twice must give identical bytes.
    for (std::uint32_t seed = 0; seed < 2000; ++seed) {
        const ParameterBlock block = ParameterBlock::FromSeed(seed);
        ASSERT_LE(block.Data()[0], 31) << seed;
        ASSERT_NE(block.ScrambleWord(), 0u) << seed;
        words.insert(block.ScrambleWord());
    }
    EXPECT_GT(words.size(), 1900u);
    EXPECT_EQ(ParameterBlock::FromSeed(7).Data(), ParameterBlock::FromSeed(7).Data());
}

// The host's side: block k, the image bytes at 32k, XOR byte j of the word.
Bytes DspBlockPayload(std::uint16_t k, const Bytes& image, std::uint32_t word) {
    // The payload is the block number big-endian in two bytes, then the 32 image bytes from 32k,
    // zero past the image end. Each is XORed with byte i % 4 of the word, lowest byte first, for
    // 34 bytes in all.
    Bytes p = {static_cast<std::uint8_t>(k >> 8), static_cast<std::uint8_t>(k)};
    for (std::size_t i = 0; i < 32; ++i) {
        const std::size_t at = 32u * k + i;
        const std::uint8_t b = at < image.size() ? image[at] : 0;
        p.push_back(b ^ static_cast<std::uint8_t>(word >> (8 * (i % 4))));
    }
    return p;
}

Bytes SmallDspImage(std::size_t words) {
    // Four header bytes plus 4 × words data bytes. Bytes 0..1 hold the total length big-endian and
    // bytes 2..3 the low 16 bits of the data byte sum; data byte i is i·7 + 3, truncated to a
    // byte. For 41 words that is 168 bytes.
    Bytes image(4 + 4 * words);
    std::uint32_t sum = 0;
    for (std::size_t i = 4; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>(i * 7 + 3);
        sum += image[i];
    }
    image[0] = static_cast<std::uint8_t>(image.size() >> 8);
    image[1] = static_cast<std::uint8_t>(image.size());
    image[2] = static_cast<std::uint8_t>(sum >> 8);
    image[3] = static_cast<std::uint8_t>(sum);
    return image;
}

TEST(UnitDsp, ScrambledBlocksAreStoredPlainAndTheImageChecks) {
    UnitHarness unit(Fast());
    const std::uint32_t word = unit.core->State().scrambleWord;
    ASSERT_NE(word, 0u);
    const Bytes image = SmallDspImage(41);  // 168 bytes: blocks 0..5
    // k runs to 168 / 32 = 5, giving six blocks and six replies. Memory then holds 6 × 32 = 192
    // bytes, the last 24 being zero fill from DspBlockPayload.
    for (std::uint16_t k = 0; k <= image.size() / 32; ++k) {
        unit.Write(HostFrame(0x53, DspBlockPayload(k, image, word)));
    }
    unit.Advance(10ms);
    EXPECT_EQ(unit.TakeSent().size(), image.size() / 32 + 1);
    UnitState s = unit.core->State();
    EXPECT_EQ(s.dspImage, image);
    EXPECT_EQ(s.dspMemory.size(), 192u);
    EXPECT_TRUE(s.dspCheck.Ok());

    // The same blocks scrambled with another word unscramble to garbage.
    for (std::uint16_t k = 0; k <= image.size() / 32; ++k) {
        // XORing the word with 0x100 changes only its second byte, so every byte at i % 4 == 1
        // unscrambles wrongly and the image check fails.
        unit.Write(HostFrame(0x53, DspBlockPayload(k, image, word ^ 0x00000100)));
    }
    unit.Advance(10ms);
    s = unit.core->State();
    EXPECT_NE(s.dspImage, image);
    EXPECT_FALSE(s.dspCheck.Ok());
}

TEST(UnitDsp, BlocksThatCannotBeStoredAreStillAcknowledged) {
    UnitHarness unit(Fast());
    const Bytes image = SmallDspImage(8);
    struct Case {
        const char* what;
        Bytes payload;
        const char* note;
    };
    Bytes shortBlock = DspBlockPayload(0, image, 0);
    // Dropping the last byte leaves 33 bytes instead of the 34 a block needs.
    shortBlock.pop_back();
    const Case cases[] = {
        {"33 bytes", shortBlock, "not 34"},
        {"beyond the memory", DspBlockPayload(2048, image, 0), "outside the DSP memory"},
    };
    // Block 2048 starts at 2048 × 32 = 65536, which the test expects to lie outside the memory. In
    // both cases the unit still replies with code 0x53 and stores nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        unit.Write(HostFrame(0x53, c.payload));
        unit.Advance(5ms);
        const auto sent = unit.TakeSent();
        ASSERT_EQ(sent.size(), 1u);
        UnitReply reply;
        ASSERT_TRUE(ParseReply(sent[0], &reply));
        EXPECT_EQ(reply.code, 0x53);
        EXPECT_NE(unit.core->State().log.back().note.find(c.note), std::string::npos);
        EXPECT_TRUE(unit.core->State().dspMemory.empty());
    }
}

TEST(UnitDsp, CheckCatchesAWrongLengthOrSum) {
    // SmallDspImage(10) is 44 bytes, padded to two 32-byte blocks and stored directly into a
    // DspMemory without the unit. Byte 0 of the length is 0, so setting byte 1 gives a length of
    // 0xFF, past the 64 bytes stored, or 2, shorter than the 4-byte header. Changing data byte 20
    // keeps the length but breaks the sum.
    Bytes image = SmallDspImage(10);
    struct Case {
        const char* what;
        std::size_t at;
        std::uint8_t value;
        bool lengthFits;
        bool sumMatches;
    };
    const Case cases[] = {
        {"as built", 0, image[0], true, true},
        {"a data byte changed", 20, static_cast<std::uint8_t>(image[20] + 1), true, false},
        {"length past the data", 1, 0xFF, false, false},
        {"length below the header", 1, 0x02, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes changed = image;
        changed[c.at] = c.value;
        changed.resize(64, 0);  // two whole blocks
        DspMemory memory;
        for (std::uint16_t k = 0; k < 2; ++k) memory.Store(k, changed.data() + 32 * k, 0);
        EXPECT_EQ(memory.Check().lengthFits, c.lengthFits);
        EXPECT_EQ(memory.Check().sumMatches, c.sumMatches);
    }
}

// ---------------------------------------------------------------------------
// Fault knobs

TEST(UnitFaultKnobs, RunModeReplyFaults) {
    UnitOptions options = Fast();
    // Each knob shows in its reply. Code 0x52 is answered twice with identical reports, and every
    // reply starts with the three junk bytes, hence skip 3. A request for row 3 comes back
    // numbered 40 while still carrying row 3's data.
    options.faults.duplicateReplyCode = 0x52;
    options.faults.junkBeforeFrame = {0x00, 0x55, 0x10};
    options.faults.wrongRowForRequest = 3;
    options.faults.wrongRowNumber = 40;
    UnitHarness unit(options);

    unit.Write(HostFrame(0x52));
    unit.Advance(5ms);
    auto sent = unit.TakeSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], sent[1]);
    EXPECT_EQ(Bytes(sent[0].begin(), sent[0].begin() + 3), (Bytes{0x00, 0x55, 0x10}));
    UnitReply reply;
    ASSERT_TRUE(ParseReply(sent[0], &reply, 3));
    EXPECT_EQ(reply.code, 0x52);

    unit.Write(HostFrame(0xA8, {3}));
    unit.Advance(5ms);
    sent = unit.TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_TRUE(ParseReply(sent[0], &reply, 3));
    ASSERT_EQ(reply.payload.size(), 51u);
    EXPECT_EQ(reply.payload[0], 40);
    const auto row3 = MakeParameterBlock(options).Row(3);
    EXPECT_TRUE(std::equal(row3.begin(), row3.end(), reply.payload.begin() + 1));
}

TEST(UnitFaultKnobs, SilenceAfterTheNthCommand) {
    UnitOptions options = Fast();
    // After two answered commands, the third gets no reply but is still logged, with a note saying
    // the unit is silent.
    options.faults.silentAfterCommand = 2;
    UnitHarness unit(options);
    unit.Write(HostFrame(0x10));
    unit.Write(HostFrame(0x52));
    unit.Write(HostFrame(0x10));
    unit.Advance(10ms);
    EXPECT_EQ(unit.TakeSent().size(), 2u);
    const UnitState s = unit.core->State();
    ASSERT_EQ(s.log.size(), 3u);
    EXPECT_NE(s.log[2].note.find("silent"), std::string::npos);
}

TEST(UnitFaultKnobs, BootLoaderFaultsAtAChosenBlock) {
    {
        UnitOptions options = InBootLoader();
        // Blocks are counted from 0. Connect, block 0, is echoed correctly as 0x81, while Sync,
        // whose bytes sum to 0x83, is echoed one higher at 0x84.
        options.faults.wrongEchoAtBootBlock = 1;
        UnitHarness unit(options);
        unit.Write(StepBlock(0x80, 1));
        unit.Advance(5ms);
        EXPECT_EQ(Le32(unit.TakeSent().back(), 0), 0x81u);
        unit.Write(StepBlock(0x81, 2));
        unit.Advance(5ms);
        EXPECT_EQ(Le32(unit.TakeSent().back(), 0), 0x81u + 2 + 1);
    }
    {
        UnitOptions options = InBootLoader();
        // From block 1 on nothing is sent, and the earlier reply stops repeating, though the unit
        // stays on the bus.
        options.faults.silentFromBootBlock = 1;
        UnitHarness unit(options);
        unit.Write(StepBlock(0x80, 1));
        unit.Advance(5ms);
        unit.Write(StepBlock(0x81, 2));
        unit.TakeSent();
        unit.Advance(50ms);
        EXPECT_TRUE(unit.TakeSent().empty());  // no reply, and the streaming stopped
        EXPECT_TRUE(unit.port.onBus);
    }
    // Leaving at block 1 means only the Connect reply, sequence 2, is ever seen. Events are the
    // join and the leave, plus a second join when rejoin is set.
    for (const bool rejoin : {false, true}) {
        SCOPED_TRACE(rejoin ? "rejoins" : "stays away");
        UnitOptions options = InBootLoader();
        options.faults.leaveBusAtBootBlock = 1;
        options.faults.rejoinAfterLeaving = rejoin;
        UnitHarness unit(options);
        unit.Write(StepBlock(0x80, 1));
        unit.Advance(5ms);
        unit.Write(StepBlock(0x81, 2));
        unit.TakeSent();
        unit.Advance(100ms);
        for (const auto& r : unit.TakeSent()) EXPECT_EQ(Le32(r, 4), 2u);  // only the old reply
        EXPECT_EQ(unit.port.onBus, rejoin);
        EXPECT_EQ(unit.port.events.size(), rejoin ? 3u : 2u);
    }
}

TEST(UnitLogTest, EveryReportIsLoggedInOrderWithItsMode) {
    UnitHarness unit(Fast());
    unit.Write(HostFrame(0x10));
    unit.Write(HostFrame(0x08));
    unit.Advance(50ms);
    unit.Write(StepBlock(0x80, 1));
    unit.Advance(5ms);
    const UnitState s = unit.core->State();
    ASSERT_EQ(s.log.size(), 3u);
    // Entries are numbered from 1 and keep the mode at receipt, so the reset command is logged in
    // run mode and the Connect after it in update mode. Each entry stores the full 64-byte report.
    const struct {
        UnitMode mode;
        std::uint8_t command;
    } expected[] = {{UnitMode::Run, 0x10}, {UnitMode::Run, 0x08}, {UnitMode::Update, 0x80}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(s.log[i].number, i + 1);
        EXPECT_EQ(s.log[i].mode, expected[i].mode);
        EXPECT_EQ(s.log[i].command, expected[i].command);
        EXPECT_EQ(s.log[i].bytes.size(), 64u);
    }
    EXPECT_NE(FormatLogEntry(s.log[2]).find("update 80 block 0 Connect"), std::string::npos)
        << FormatLogEntry(s.log[2]);
}

TEST(UnitOptionsTest, ImpossibleUnitsAreRefused) {
    struct Case {
        const char* what;
        std::function<void(UnitOptions&)> change;
        const char* error;
    };
    // Each bad option must give a message containing its fragment. The limits shown are a
    // 55-character description, a selector of 31, a non-zero poll interval and 16 junk bytes,
    // since 17 is refused.
    const Case cases[] = {
        {"description too long", [](UnitOptions& o) { o.description = std::string(56, 'K'); },
         "at most 55"},
        {"selector above 31",
         [](UnitOptions& o) {
             o.parameterBytes = ParameterBlock::Bytes{};
             (*o.parameterBytes)[0] = 40;
         },
         "above 31"},
        {"poll interval of zero", [](UnitOptions& o) { o.timing.pollInterval = 0ms; },
         "poll interval"},
        {"too much junk", [](UnitOptions& o) { o.faults.junkBeforeFrame.resize(17); }, "junk"},
    };
    // Default options are valid, and ValidateOptions returns an empty string for them.
    EXPECT_EQ(ValidateOptions(UnitOptions{}), "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UnitOptions o;
        c.change(o);
        EXPECT_NE(ValidateOptions(o).find(c.error), std::string::npos) << ValidateOptions(o);
    }
}

}  // namespace
