// The updater's frame codec and the virtual unit's, written apart, agree on
// every frame of the conversation: what one builds, the other reads back.
#include "protocol/FrameCodec.h"
#include "protocol/InputReport.h"
#include "sim/RunFrame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One frame of the conversation: a command code and payload that both codecs must carry unchanged.
// The same table serves both directions.
struct FrameCase {
    const char* name;
    std::uint8_t code;
    Bytes payload;
};

// clang-format off
const FrameCase kFrames[] = {
    {"unit type query", 0x10, {}},
    {"description query", 0x52, {}},
    {"refusal", 0x11, {}},
    {"keep-alive", 0x12, {}},
    {"unlock", 0x1A, {0x01, 0x00, 0x01, 0x00}},
    {"parameter row 10", 0xA8, {0x0A}},
    {"enter the boot loader", 0x08, {}},
    {"done", 0x04, {}},
    {"DSP block with DLE ETX inside", 0x53,
     {0x00, 0x07, 0x10, 0x03, 0x10, 0x02, 0xFF, 0x00, 0x10, 0x10, 0x03, 0x03, 0x01, 0x02,
      0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10,
      0x11, 0x12, 0x13, 0x14, 0x15, 0x16}},
    {"the longest payload a report holds", 0x52, Bytes(runframe::kMaxPayloadBytes, 0x41)},
};
// clang-format on

TEST(CodecAgreement, HostFramesAreReadByTheUnit) {
    // Per case, the host builds the frame for address 1 and pads it to a full report as it would
    // go out; the unit's parser must then recover address, code and payload exactly. The DSP case
    // carries 10 03 and 10 02 inside its payload, so a parser that stopped at the first DLE ETX
    // would fail here.
    for (const auto& c : kFrames) {
        SCOPED_TRACE(c.name);
        Packet packet(1, c.code);
        packet.payload = c.payload;
        Bytes report = BuildFrame(packet, frame::kFramed);
        report.resize(runframe::kReportBytes, 0x00);
        RunCommand command;
        std::string why;
        ASSERT_TRUE(ParseRunCommand(report.data(), report.size(), &command, &why)) << why;
        EXPECT_EQ(command.address, 1);
        EXPECT_EQ(command.code, c.code);
        EXPECT_EQ(command.payload, c.payload);
    }
}

TEST(CodecAgreement, UnitRepliesAreReadByTheHost) {
    for (const auto& c : kFrames) {
        SCOPED_TRACE(c.name);
        // The reply takes the same path as on the bus: padded to kReportBytes, then cut back by
        // ReportReplyBytes. Getting the unpadded frame back shows that the input handler's length
        // rule and the unit's frame agree, up to the longest payload.
        const Bytes frameBytes = BuildRunReply(c.code, c.payload);
        // As the unit sends it: one padded report, cut by the input handler.
        Bytes report = frameBytes;
        report.resize(runframe::kReportBytes, 0x00);
        report.resize(ReportReplyBytes(report));
        EXPECT_EQ(report, frameBytes);
        ASSERT_TRUE(IsFramedReply(report));
        const Packet reply = ParseReply(report);
        // The reply must name the unit's address, not the host's address 1 used above.
        EXPECT_EQ(reply.address, runframe::kUnitAddress);
        EXPECT_EQ(reply.code, c.code);
        EXPECT_EQ(reply.payload, c.payload);
    }
}

}  // namespace
