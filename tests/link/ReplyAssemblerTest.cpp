#include "link/ReplyAssembler.h"
#include "protocol/FrameCodec.h"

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
    std::vector<Bytes> replies;
    for (const std::uint8_t b : bytes) {
        if (assembler.Add(b)) {
            replies.push_back(assembler.Reply());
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
const Bytes kElevenByteReply = {
    0x10, 0x02,  0x01, 0x00,  0x03, 0x10,  0xAA, 0xBB,  0x10, 0x03,  0x12,
};
// clang-format on

TEST(ReplyAssembler, CompletesRepliesPerMode) {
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

// A new frame changes the mode but keeps what was collected: late bytes may
// still complete it.
TEST(ReplyAssembler, PartialReplySurvivesAModeChange) {
    ReplyAssembler assembler;
    assembler.SetMode(frame::kFramed);
    const Bytes head = {0x10, 0x02, 0x01, 0x00, 0x03};
    EXPECT_TRUE(Assemble(assembler, head).empty());
    assembler.SetMode(frame::kRaw);
    EXPECT_EQ(Assemble(assembler, Repeat(59, 0x20)),
              std::vector<Bytes>{Join({head, Repeat(59, 0x20)})});
}

// Leftovers of the other mode that could never complete would otherwise grow
// without end.
TEST(ReplyAssembler, LeftoverThatCanNoLongerCompleteIsDropped) {
    {
        SCOPED_TRACE("framed leftover longer than a raw reply, then raw");
        ReplyAssembler assembler;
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
        EXPECT_TRUE(Assemble(assembler, Repeat(30, 0x00)).empty());
        assembler.SetMode(frame::kFramed);
        EXPECT_EQ(Assemble(assembler, kShortReply), std::vector<Bytes>{kShortReply});
    }
    {
        SCOPED_TRACE("raw leftover past the length its LEN byte gives, then framed");
        ReplyAssembler assembler;
        assembler.SetMode(frame::kRaw);
        EXPECT_TRUE(
            Assemble(assembler, Join({{0x10, 0x02, 0x01, 0x00, 0x00}, Repeat(20, 0)})).empty());
        assembler.SetMode(frame::kFramed);
        EXPECT_EQ(Assemble(assembler, kShortReply), std::vector<Bytes>{kShortReply});
    }
}

}  // namespace
