/*
 * Tests ReplyAssembler, which builds replies from bytes fed one at a time. In kRaw mode a reply is
 * 64 bytes; in kFramed mode it starts at 0x10 0x02 and completes at the byte at index 4 (LEN) plus
 * 8. Add returns true once a reply completes; the caller takes Reply() and must call Clear before
 * the next. BeginReport and EndReport bracket one input report, so a partial reply can continue
 * into the next report only. DropPartial and SetMode discard a partial reply. Received cuts
 * reports with ReportReplyBytes, the same way the input handler does.
 */
#include "link/ReplyAssembler.h"
#include "protocol/FrameCodec.h"
#include "protocol/InputReport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct AssemblyCase {
    const char* name;
    std::uint8_t mode;
    Bytes bytes;
    std::vector<Bytes> replies;  // in the order they complete
};

// Feeds bytes one at a time and collects each reply as it completes.
std::vector<Bytes> Assemble(ReplyAssembler& assembler, const Bytes& bytes) {
    // Replies are collected in the order they complete, so a test can also check their order.
    std::vector<Bytes> replies;
    for (const std::uint8_t b : bytes) {
        if (assembler.Add(b)) {
            replies.push_back(assembler.Reply());
            // Clear right after taking the reply, so the next byte starts a new one instead of
            // extending this one.
            assembler.Clear();
        }
    }
    return replies;
}

Bytes Repeat(std::size_t n, std::uint8_t value) { return Bytes(n, value); }

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// clang-format off
const Bytes kShortReply = {
    0x10, 0x02,  0x01, 0x00,  0x01, 0x10,  0x10, 0x03,  0x11,
};
// LEN is the byte at index 4: 0x01 in kShortReply gives 1 + 8 = 9 bytes, and 0x03 here gives 11.
// The 10 03 before the last byte does not end the frame early.
const Bytes kElevenByteReply = {
    0x10, 0x02,  0x01, 0x00,  0x03, 0x10,  0xAA, 0xBB,  0x10, 0x03,  0x12,
};
// clang-format on

TEST(ReplyAssembler, CompletesRepliesPerMode) {
    // In the DLE case, 0x77 is dropped while the earlier 0x10 stays, so the 0x02 that follows
    // completes the 10 02 start. Mode 2 is neither kRaw nor kFramed and yields nothing.
    const AssemblyCase cases[] = {
        {"raw: three reports give three replies",
         frame::kRaw,
         Join({Repeat(64, 0xA0), Repeat(64, 0xA1), Repeat(64, 0xA2)}),
         {Repeat(64, 0xA0), Repeat(64, 0xA1), Repeat(64, 0xA2)}},
        {"raw: 63 bytes are not a reply yet", frame::kRaw, Repeat(63, 0x01), {}},
        {"framed: complete at LEN + 8 bytes, 10 03 inside the payload is data",
         frame::kFramed,
         kElevenByteReply,
         {kElevenByteReply}},
        {"framed: one byte short is nothing yet",
         frame::kFramed,
         Bytes(kElevenByteReply.begin(), kElevenByteReply.end() - 1),
         {}},
        {"framed: noise and a repeated DLE before the frame are dropped",
         frame::kFramed,
         Join({{0x55, 0x10}, kShortReply}),
         {kShortReply}},
        {"framed: a DLE not followed by STX keeps the DLE",
         frame::kFramed,
         Join({{0x10, 0x77}, Bytes(kShortReply.begin() + 1, kShortReply.end())}),
         {kShortReply}},
        {"framed: back-to-back frames",
         frame::kFramed,
         Join({kShortReply, kElevenByteReply}),
         {kShortReply, kElevenByteReply}},
        {"unknown mode drops everything", 2, Join({kShortReply, Repeat(64, 0)}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReplyAssembler assembler;
        assembler.SetMode(c.mode);
        EXPECT_EQ(Assemble(assembler, c.bytes), c.replies);
    }
}

// Leftovers of the other mode that could never complete would otherwise grow
// without end.
TEST(ReplyAssembler, LeftoverThatCanNoLongerCompleteIsDropped) {
    {
        SCOPED_TRACE("framed leftover longer than a raw reply, then raw");
        ReplyAssembler assembler;
        // 10 02 01 00 F0 announces 0xF0 + 8 = 248 bytes, and only 75 arrive. After the switch, 64
        // bytes of 0x33 must come out alone, which proves the 75 were dropped.
        assembler.SetMode(frame::kFramed);
        EXPECT_TRUE(
            Assemble(assembler, Join({{0x10, 0x02, 0x01, 0x00, 0xF0}, Repeat(70, 0)})).empty());
        assembler.SetMode(frame::kRaw);
        EXPECT_EQ(Assemble(assembler, Repeat(64, 0x33)), std::vector<Bytes>{Repeat(64, 0x33)});
    }
    {
        SCOPED_TRACE("raw leftover not starting a frame, then framed");
        ReplyAssembler assembler;
        assembler.SetMode(frame::kRaw);
        // 30 zeros make no 10 02 start, so they are dropped on the switch to kFramed.
        EXPECT_TRUE(Assemble(assembler, Repeat(30, 0x00)).empty());
        assembler.SetMode(frame::kFramed);
        EXPECT_EQ(Assemble(assembler, kShortReply), std::vector<Bytes>{kShortReply});
    }
    {
        SCOPED_TRACE("raw leftover past the length its LEN byte gives, then framed");
        ReplyAssembler assembler;
        assembler.SetMode(frame::kRaw);
        // LEN 0 announces 8 bytes but 25 have gathered, more than a frame of that length, so the
        // switch drops them.
        EXPECT_TRUE(
            Assemble(assembler, Join({{0x10, 0x02, 0x01, 0x00, 0x00}, Repeat(20, 0)})).empty());
        assembler.SetMode(frame::kFramed);
        EXPECT_EQ(Assemble(assembler, kShortReply), std::vector<Bytes>{kShortReply});
    }
}

// One step of what reaches the assembler: a received report (as the input
// handler passes it on), a silent period of the link, or a mode change.
struct Step {
    // mode is read only for Kind::Mode.
    enum class Kind { Report, Silence, Mode } kind = Kind::Report;
    Bytes bytes;
    std::uint8_t mode = frame::kFramed;
};
Step Report(Bytes bytes) { return {Step::Kind::Report, std::move(bytes)}; }
Step Silence() { return {Step::Kind::Silence, {}}; }
Step ModeChange(std::uint8_t mode) { return {Step::Kind::Mode, {}, mode}; }

// A 64-byte input report as the unit sends it, cut the way the input
// handler cuts it before the link sees it.
Bytes Received(Bytes head) {
    // Pads to a full report with zeros, then cuts it to ReportReplyBytes, which takes the whole
    // frame when it fits and 64 bytes otherwise.
    head.resize(kInputReportDataBytes, 0x00);
    head.resize(ReportReplyBytes(head));
    return head;
}

std::vector<Bytes> Replay(ReplyAssembler& assembler, const std::vector<Step>& steps) {
    std::vector<Bytes> replies;
    for (const Step& step : steps) {
        switch (step.kind) {
            case Step::Kind::Report:
                // BeginReport before and EndReport after the bytes mark the report's bounds, which
                // decide whether a fragment may continue into the next report.
                assembler.BeginReport(step.bytes);
                for (const std::uint8_t b : step.bytes) {
                    if (assembler.Add(b)) {
                        replies.push_back(assembler.Reply());
                        assembler.Clear();
                    }
                }
                assembler.EndReport();
                break;
            case Step::Kind::Silence:
                // A silent period drops any partial reply, so the next report's bytes cannot
                // complete it.
                assembler.DropPartial("silence");
                break;
            case Step::Kind::Mode:
                assembler.SetMode(step.mode);
                break;
        }
    }
    return replies;
}

// A frame from the unit whose length byte announces more than one report holds.
Bytes Announcing(std::uint8_t lengthByte) {
    // A frame header with the given LEN and four payload bytes, cut as a received report.
    return Received({0x10, 0x02, 0x01, 0x00, lengthByte, 0x52, 'K', 'E', 'S'});
}

struct ReportCase {
    const char* name;
    std::uint8_t mode;
    std::vector<Step> steps;
    std::vector<Bytes> replies;
};

TEST(ReplyAssembler, PartialRepliesAcrossReports) {
    // clang-format off
    const Bytes head = {0x10, 0x02,  0x01, 0x00,  0x03, 0x10};     // kElevenByteReply's first 6
    const Bytes rest = {0xAA, 0xBB,  0x10, 0x03,  0x12};           // ... and its last 5
    // 0x38 + 8 = 64, the largest frame a single report holds.
    const Bytes full38 = Announcing(0x38);                         // 0x38 + 8 = 64: fits
    // clang-format on
    const ReportCase cases[] = {
        {"a fragment completed by the next report",
         frame::kFramed,
         {Report(head), Report(rest)},
         {kElevenByteReply}},
        {"a fragment then a new frame header: the new frame wins",
         frame::kFramed,
         {Report(head), Report(kShortReply)},
         {kShortReply}},
        {"a fragment then silence: its tail starts nothing",
         frame::kFramed,
         {Report(head), Silence(), Report(rest)},
         {}},
        {"a fragment not completed by the next report is dropped",
         frame::kFramed,
         {Report(Bytes(head.begin(), head.begin() + 3)), Report({0x00}), Report({0x03, 0x10}),
          Report(rest)},
         {}},
        {"a mode change mid-fragment drops it",
         frame::kFramed,
         {Report(head), ModeChange(frame::kRaw), Report(Repeat(64, 0x20))},
         {Repeat(64, 0x20)}},
        {"the report completing a fragment ends there: the rest starts nothing",
         frame::kFramed,
         {Report(head), Report(Join({rest, kShortReply}))},
         {kElevenByteReply}},
        {"raw: a short report is completed by the next, whose rest is dropped",
         frame::kRaw,
         {Report(Repeat(60, 0x01)), Report(Repeat(64, 0x02)), Report(Repeat(64, 0x03))},
         {Join({Repeat(60, 0x01), Repeat(4, 0x02)}), Repeat(64, 0x03)}},
        {"length byte 0x38: a whole frame in one report",
         frame::kFramed,
         {Report(full38), Report(kShortReply)},
         {full38, kShortReply}},
        {"length byte 0x39: capped, then the next reply",
         frame::kFramed,
         {Report(Announcing(0x39)), Report(kShortReply)},
         {kShortReply}},
        {"length byte 0x3F",
         frame::kFramed,
         {Report(Announcing(0x3F)), Report(kShortReply)},
         {kShortReply}},
        {"length byte 0x40",
         frame::kFramed,
         {Report(Announcing(0x40)), Report(kShortReply)},
         {kShortReply}},
        {"length byte 0x7F",
         frame::kFramed,
         {Report(Announcing(0x7F)), Report(kShortReply)},
         {kShortReply}},
        {"length byte 0xFF",
         frame::kFramed,
         {Report(Announcing(0xFF)), Report(kShortReply)},
         {kShortReply}},
        {"length byte 0x39 completed by a stray report: nothing after it leaks",
         frame::kFramed,
         {Report(Announcing(0x39)), Report(Join({{0x99}, kShortReply})), Report(kShortReply)},
         {Join({Announcing(0x39), {0x99}}), kShortReply}},
        {"length byte 0xFF across reports that are no frames: dropped after the next",
         frame::kFramed,
         {Report(Announcing(0xFF)), Report(Repeat(64, 0x55)), Report(Repeat(64, 0x55)),
          Report(kShortReply)},
         {kShortReply}},
    };
    // In the 0x39 to 0xFF cases the frame needs more than 64 bytes, so the report is cut at 64 and
    // the next report, which starts a new frame, wins. A stray 0x99 completes the 65-byte 0x39
    // frame, and the rest of that report is dropped. A fragment that the next report does not
    // complete is dropped, as are raw bytes left over after a completed reply.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReplyAssembler assembler;
        assembler.SetMode(c.mode);
        EXPECT_EQ(Replay(assembler, c.steps), c.replies);
    }
}

TEST(ReplyAssembler, LengthBytesAreReadUnsignedBothWhereReportsAreCutAndWhereRepliesEnd) {
    // The input handler and the assembler agree on every length byte: a
    // frame that fits its report is taken whole and completes at once.
    for (int len = 0; len <= 0xFF; ++len) {
        SCOPED_TRACE(len);
        const Bytes report = Announcing(static_cast<std::uint8_t>(len));
        ReplyAssembler assembler;
        const auto replies = Replay(assembler, {Report(report)});
        const bool fits = frame::FrameBytes(static_cast<std::uint8_t>(len)) <= 64;
        EXPECT_EQ(replies.size(), fits ? 1u : 0u);
        // A fitting frame is cut at its own length and completes within its one report; any other
        // frame is cut at 64 bytes and gives no reply.
        EXPECT_EQ(report.size(), fits ? frame::FrameBytes(static_cast<std::uint8_t>(len)) : 64u);
    }
}

}  // namespace
