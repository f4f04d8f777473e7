#include "link/TestLinkOwner.h"
#include "link/UsbLink.h"
#include "protocol/FrameCodec.h"

#include <gtest/gtest.h>

#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// A host frame to the unit at address, with command code and payload.
Bytes HostFrame(std::uint8_t address, std::uint8_t code, Bytes payload = {}) {
    Packet packet(address, code);
    packet.payload = std::move(payload);
    return BuildFrame(packet, frame::kFramed);
}

// A framed reply of the unit: 10 02 | 01 00 | LEN code payload | 10 03 | xor.
Bytes UnitReply(std::uint8_t code, const Bytes& payload = {}) {
    Bytes bytes = {0x10, 0x02, 0x01, 0x00, static_cast<std::uint8_t>(payload.size() + 1), code};
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    bytes.insert(bytes.end(), {0x10, 0x03});
    bytes.push_back(std::accumulate(bytes.begin(), bytes.end(), std::uint8_t{0},
                                    [](std::uint8_t a, std::uint8_t b) { return a ^ b; }));
    return bytes;
}

// A raw block as the MCU boot steps send it: not a frame, so the unit
// answers with 64-byte reports.
Bytes RawBlock(std::uint8_t fill) { return Bytes(70, fill); }

const Bytes kFrameA = HostFrame(1, 0x10);
const Bytes kFrameB = HostFrame(1, 0x52);

class UsbLinkTest : public ::testing::Test {
  protected:
    void OpenQuiet() {
        ASSERT_TRUE(link->Open(owner.Writer(), owner.Sink()));
        link->SetQuiet(true);
    }
    void Feed(const Bytes& bytes) const {
        link->Receive(bytes.data(), static_cast<int>(bytes.size()));
    }
    bool AwaitWrites(std::size_t n) {
        return owner.PumpUntil([&] { return owner.WriteCount() >= n; });
    }
    bool AwaitReplies(std::size_t n) {
        return owner.PumpUntil([&] { return owner.ReplyCount() >= n; });
    }
    // Answers every frame the link writes, one reply per write, in order,
    // until count frames have gone out and been answered.
    void AnswerWrites(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_TRUE(AwaitWrites(i + 1)) << "frame " << i << " never went out";
            Feed(UnitReply(static_cast<std::uint8_t>(0x40 + i)));
            ASSERT_TRUE(AwaitReplies(i + 1)) << "reply " << i << " never handed over";
        }
    }

    TestLinkOwner owner;
    std::unique_ptr<UsbLink> link = std::make_unique<UsbLink>();
};

TEST_F(UsbLinkTest, QueuedFrameGoesOutOnlyAfterTheReplyWasHandled) {
    OpenQuiet();
    const auto sent = Clock::now();
    link->Send(kFrameA, true);
    link->Send(kFrameB, true);
    ASSERT_TRUE(AwaitWrites(1));
    // Holding the reply back shows in the reply time.
    owner.PumpUntil([&] { return Clock::now() - sent >= milliseconds(60); });
    AnswerWrites(2);

    const std::vector<std::string> expected = {
        "write " + TestLinkOwner::Hex(kFrameA), "reply " + TestLinkOwner::Hex(UnitReply(0x40)),
        "write " + TestLinkOwner::Hex(kFrameB), "reply " + TestLinkOwner::Hex(UnitReply(0x41))};
    EXPECT_EQ(owner.Timeline(), expected);
    const auto times = owner.ReplyTimes();
    ASSERT_EQ(times.size(), 2u);
    EXPECT_GE(times[0], 60);
    EXPECT_GE(times[1], 0);
}

struct SlotCase {
    const char* name;
    std::vector<std::pair<Bytes, bool>> sendsWhileBusy;  // frame, append
    std::vector<Bytes> goesOutAfterFirst;
};

TEST_F(UsbLinkTest, NonAppendingSendsShareOneReplaceableSlot) {
    const Bytes x = HostFrame(1, 0x21), y = HostFrame(1, 0x22), z = HostFrame(1, 0x23);
    // The last send of each case appends a marker, so the whole queue shows.
    const Bytes end = HostFrame(1, 0x2F);
    const SlotCase cases[] = {
        {"two non-appending: the second overwrites the first",
         {{x, false}, {y, false}, {end, true}},
         {y, end}},
        {"non-appending, appending, non-appending: the third takes the first's place",
         {{x, false}, {y, true}, {z, false}, {end, true}},
         {z, y, end}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestLinkOwner caseOwner;
        UsbLink caseLink;
        ASSERT_TRUE(caseLink.Open(caseOwner.Writer(), caseOwner.Sink()));
        caseLink.SetQuiet(true);
        caseLink.Send(kFrameA, true);
        for (const auto& [f, append] : c.sendsWhileBusy) caseLink.Send(f, append);

        const std::size_t total = 1 + c.goesOutAfterFirst.size();
        for (std::size_t i = 0; i < total; ++i) {
            ASSERT_TRUE(caseOwner.PumpUntil([&] { return caseOwner.WriteCount() > i; }));
            const Bytes reply = UnitReply(0x40);
            caseLink.Receive(reply.data(), static_cast<int>(reply.size()));
            ASSERT_TRUE(caseOwner.PumpUntil([&] { return caseOwner.ReplyCount() > i; }));
        }
        std::vector<Bytes> expected = {kFrameA};
        expected.insert(expected.end(), c.goesOutAfterFirst.begin(), c.goesOutAfterFirst.end());
        EXPECT_EQ(caseOwner.Writes(), expected);
    }
}

TEST_F(UsbLinkTest, RawRepliesAreEvery64BytesAndChunksQueueUp) {
    OpenQuiet();
    link->Send(RawBlock(0x11), true);
    ASSERT_TRUE(AwaitWrites(1));
    // Three reports handed in back to back, before the worker can take any.
    std::vector<Bytes> reports;
    for (std::uint8_t i = 0; i < 3; ++i) {
        reports.push_back(Bytes(64, static_cast<std::uint8_t>(0xA0 + i)));
        Feed(reports.back());
    }
    ASSERT_TRUE(AwaitReplies(3));
    EXPECT_EQ(owner.Replies(), reports);
}

TEST_F(UsbLinkTest, FramedReplyAcrossReportsDropsLeadingJunk) {
    OpenQuiet();
    link->Send(kFrameA, true);
    ASSERT_TRUE(AwaitWrites(1));
    const Bytes reply = {0x10, 0x02, 0x01, 0x00, 0x01, 0x10, 0x10, 0x03, 0x11};
    // Noise ending in a DLE; the frame's header replaces it, and the frame
    // ends in the report after the one that started it.
    Feed({0x55, 0x10});
    Feed(Bytes(reply.begin(), reply.begin() + 6));
    Feed(Bytes(reply.begin() + 6, reply.end()));
    ASSERT_TRUE(AwaitReplies(1));
    EXPECT_EQ(owner.Replies(), std::vector<Bytes>{reply});
}

TEST_F(UsbLinkTest, PartialReplyIsDroppedWhenTheUnitFallsSilent) {
    link->SetWaitTimeout(20);
    OpenQuiet();
    link->Send(kFrameA, true);
    ASSERT_TRUE(AwaitWrites(1));
    const Bytes reply = {0x10, 0x02, 0x01, 0x00, 0x01, 0x10, 0x10, 0x03, 0x11};
    Feed(Bytes(reply.begin(), reply.begin() + 6));
    // A reply time-out comes after many silent periods: the fragment is gone by then.
    ASSERT_TRUE(owner.PumpUntil([&] { return owner.StatusCount(LinkStatus::ReplyTimeout) > 0; }));
    // Its tail alone completes nothing; the next whole reply is the first one.
    Feed(Bytes(reply.begin() + 6, reply.end()));
    Feed(UnitReply(0x42));
    ASSERT_TRUE(AwaitReplies(1));
    EXPECT_EQ(owner.Replies().front(), UnitReply(0x42));
}

// The worker first waits a minute, so every silent-period report it makes
// comes after it took the bytes handed in before the time-out was shortened.
TEST_F(UsbLinkTest, ReplyCompletingBeforeAnythingWasSentIsDiscarded) {
    link->SetWaitTimeout(60000);
    OpenQuiet();
    link->SetWaitTimeout(5);
    Feed(UnitReply(0x66));
    ASSERT_TRUE(owner.PumpUntil([&] { return owner.StatusCount(LinkStatus::ReplyTimeout) > 0; }));

    link->Send(kFrameA, true);
    ASSERT_TRUE(AwaitWrites(1));
    Feed(UnitReply(0x10));
    ASSERT_TRUE(AwaitReplies(1));
    EXPECT_EQ(owner.Replies(), std::vector<Bytes>{UnitReply(0x10)});
}

TEST_F(UsbLinkTest, SilentUnitIsReportedOnTheSeventhPeriodWithTheFrameAddress) {
    constexpr int kPeriodMs = 20;
    link->SetWaitTimeout(kPeriodMs);
    OpenQuiet();
    const auto sent = Clock::now();
    link->Send(HostFrame(7, 0x10), true);
    ASSERT_TRUE(owner.PumpUntil([&] { return owner.StatusCount(LinkStatus::ReplyTimeout) > 0; }));
    EXPECT_GE(Clock::now() - sent, milliseconds(7 * kPeriodMs));
    EXPECT_EQ(owner.Statuses().front().parameter, 7);
}

TEST_F(UsbLinkTest, FrameWithCode05IsGivenUpOnTheThirdPeriod) {
    // Long periods, so the 3rd and the 7th lie far apart even on a loaded machine.
    constexpr int kPeriodMs = 250;
    link->SetWaitTimeout(kPeriodMs);
    OpenQuiet();
    const auto sent = Clock::now();
    link->Send(HostFrame(9, 0x05), true);
    ASSERT_TRUE(owner.PumpUntil([&] { return owner.StatusCount(LinkStatus::ReplyTimeout) > 0; }));
    const auto waited = Clock::now() - sent;
    EXPECT_GE(waited, milliseconds(3 * kPeriodMs));
    EXPECT_LT(waited, milliseconds(7 * kPeriodMs));
    EXPECT_EQ(owner.Statuses().front().parameter, 9);
}

TEST_F(UsbLinkTest, KeepAliveTimerLivesOnTheOwnersThreadWhileOpen) {
    OpenQuiet();
    QTimer* timer = link->KeepAliveTimer();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), UsbLink::kKeepAliveInterval);
    EXPECT_TRUE(timer->isActive());

    link->SetQuiet(false);
    timer->setInterval(10);  // not three seconds of test time
    ASSERT_TRUE(AwaitWrites(1));
    const Bytes keepAlive = {0x10, 0x02, 0x00, 0x01, 0x01, 0x12, 0x10, 0x03, 0x13};
    EXPECT_EQ(owner.Writes().front(), keepAlive);

    EXPECT_EQ(timer->thread(), QThread::currentThread());
    link->Close();
    EXPECT_EQ(link->KeepAliveTimer(), nullptr);
}

struct KeepAliveCase {
    const char* name;
    bool quiet;
    std::vector<Bytes> sentBefore;  // frames in flight or queued at the tick
};

// After the tick a marker frame is sent: whatever the tick queued would go
// out before it.
TEST_F(UsbLinkTest, KeepAliveStaysSilentWhileQuietBusyOrQueued) {
    const Bytes marker = HostFrame(1, 0x3E);
    const KeepAliveCase cases[] = {
        {"quiet", true, {}},
        {"frame in flight", false, {kFrameA}},
        {"frame queued", false, {kFrameA, kFrameB}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestLinkOwner caseOwner;
        UsbLink caseLink;
        ASSERT_TRUE(caseLink.Open(caseOwner.Writer(), caseOwner.Sink()));
        caseLink.SetQuiet(c.quiet);
        for (const auto& f : c.sentBefore) caseLink.Send(f, true);
        caseLink.OnKeepAliveTimer();
        caseLink.Send(marker, true);

        std::vector<Bytes> expected = c.sentBefore;
        expected.push_back(marker);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_TRUE(caseOwner.PumpUntil([&] { return caseOwner.WriteCount() > i; }));
            const Bytes reply = UnitReply(0x40);
            caseLink.Receive(reply.data(), static_cast<int>(reply.size()));
            ASSERT_TRUE(caseOwner.PumpUntil([&] { return caseOwner.ReplyCount() > i; }));
        }
        EXPECT_EQ(caseOwner.Writes(), expected);
    }
}

TEST_F(UsbLinkTest, OversizedOrBrokenInputIsRefusedAndChangesNothing) {
    link->Send(kFrameB, true);  // not open yet: dropped
    OpenQuiet();
    link->Send(Bytes(1025, 0x10), true);  // too long: dropped, the link stays idle
    link->Send(kFrameA, true);
    ASSERT_TRUE(AwaitWrites(1));

    // A chunk made of whole replies, but longer than the receive buffer.
    Bytes flood;
    while (flood.size() <= 1024) {
        const Bytes r = UnitReply(0x77);
        flood.insert(flood.end(), r.begin(), r.end());
    }
    Feed(flood);
    link->Receive(nullptr, 9);
    link->Receive(flood.data(), -1);
    Feed(UnitReply(0x10));
    ASSERT_TRUE(AwaitReplies(1));
    EXPECT_EQ(owner.Writes(), std::vector<Bytes>{kFrameA});
    EXPECT_EQ(owner.Replies(), std::vector<Bytes>{UnitReply(0x10)});
}

TEST_F(UsbLinkTest, CloseFromInsideTheReplyHandlerNeitherWaitsNorLeavesTheWorkerOnTheLink) {
    OpenQuiet();
    Clock::duration closeTook{};
    owner.onReply = [&](const Bytes&, std::intptr_t) {
        const auto start = Clock::now();
        link->Close();
        link.reset();
        closeTook = Clock::now() - start;
    };
    link->Send(kFrameA, true);
    link->Send(kFrameB, true);  // queued: the worker would send it next
    ASSERT_TRUE(AwaitWrites(1));
    // Two replies in one chunk: the worker would go on to the second one.
    Bytes two = UnitReply(0x10);
    const Bytes second = UnitReply(0x52);
    two.insert(two.end(), second.begin(), second.end());
    Feed(two);

    ASSERT_TRUE(owner.PumpUntil([&] { return owner.StatusCount(LinkStatus::WorkerEnding) > 0; }));
    EXPECT_EQ(link, nullptr);
    EXPECT_LT(closeTook, milliseconds(2000));
    EXPECT_EQ(owner.Replies(), std::vector<Bytes>{UnitReply(0x10)});
    EXPECT_EQ(owner.Writes(), std::vector<Bytes>{kFrameA});
    EXPECT_EQ(owner.StatusCount(LinkStatus::CloseTimedOut), 0u);
    EXPECT_EQ(owner.Statuses().back().parameter, 1);  // address of the last frame
}

TEST_F(UsbLinkTest, CloseWhileAReplyWaitsForTheWindowDropsIt) {
    OpenQuiet();
    link->Send(kFrameA, true);
    ASSERT_TRUE(AwaitWrites(1));
    Feed(UnitReply(0x10));
    // No pumping: the hand-over, if already queued, has not run.
    const auto start = Clock::now();
    link->Close();
    EXPECT_LT(Clock::now() - start, milliseconds(2000));
    ASSERT_TRUE(owner.PumpUntil([&] { return owner.StatusCount(LinkStatus::WorkerEnding) > 0; }));
    EXPECT_EQ(owner.ReplyCount(), 0u);
}

TEST_F(UsbLinkTest, CloseOnAnEndedOrNeverStartedWorkerDoesNotWait) {
    UsbLink neverOpened;
    OpenQuiet();
    link->Close();
    const auto start = Clock::now();
    neverOpened.Close();
    link->Close();
    link.reset();
    EXPECT_LT(Clock::now() - start, milliseconds(2000));
}

// A device write that hangs: Close gives up after five seconds, reports it,
// and the worker finishes alone without reaching the owner again.
TEST_F(UsbLinkTest, CloseGivesUpOnAStuckWorkerAfterFiveSeconds) {
    std::mutex gate;
    std::condition_variable changed;
    bool release = false;
    bool returned = false;
    owner.onWrite = [&](const Bytes&) {
        std::unique_lock held(gate);
        changed.wait(held, [&] { return release; });
        returned = true;
        changed.notify_all();
    };
    OpenQuiet();
    link->Send(kFrameA, true);
    ASSERT_TRUE(AwaitWrites(1));

    const auto start = Clock::now();
    link->Close();
    EXPECT_GE(Clock::now() - start, WorkerLink::kStopWait);
    link.reset();
    ASSERT_TRUE(owner.PumpUntil([&] { return owner.StatusCount(LinkStatus::CloseTimedOut) > 0; }));

    std::unique_lock held(gate);
    release = true;
    changed.notify_all();
    ASSERT_TRUE(changed.wait_for(held, std::chrono::seconds(20), [&] { return returned; }));
}

}  // namespace
