// The unit on its own thread and a real bus: lifecycle and hand-overs.
#include "sim/BusTestSupport.h"
#include "sim/UnitEventLoop.h"
#include "sim/VirtualUnit.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using simtest::HostConnection;
using simtest::WaitFor;

namespace {

// Puts a frame behind report ID 0 in a 65-byte output report, as UnitHarness::Write does.
std::vector<std::uint8_t> Report(std::initializer_list<std::uint8_t> frame) {
    std::vector<std::uint8_t> r(65, 0);
    std::copy(frame.begin(), frame.end(), r.begin() + 1);
    return r;
}

// These frames follow the HostFrame layout with no payload. Each ends in the XOR of the bytes
// before it, 0x11 here.
const auto kUnitTypeQuery = Report({0x10, 0x02, 0x00, 0x01, 0x01, 0x10, 0x10, 0x03, 0x11});
const auto kEnterBootLoader = Report({0x10, 0x02, 0x00, 0x01, 0x01, 0x08, 0x10, 0x03, 0x09});

TEST(UnitEventLoopTest, CallsRunInTimeOrderAndStopReleasesEveryone) {
    UnitEventLoop loop;
    std::mutex mutex;
    std::vector<int> order;
    auto note = [&](int n) {
        std::lock_guard lock(mutex);
        order.push_back(n);
    };
    // The calls are queued out of time order, so running them by due time gives 1, 2, 3.
    loop.After(20ms, [&] { note(3); });
    loop.After(0ms, [&] { note(1); });
    loop.After(5ms, [&] { note(2); });
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(mutex);
        return order.size() == 3;
    }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

    // Callers from several threads each get their call run, on the loop.
    std::atomic<int> onLoop{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i) {
        callers.emplace_back([&] {
            for (int j = 0; j < 50; ++j) {
                // Four threads times 50 calls make 200. Each call counts only if it ran on the
                // loop thread.
                EXPECT_TRUE(loop.RunAndWait([&] { onLoop += loop.OnLoopThread() ? 1 : 0; }));
            }
        });
    }
    for (auto& c : callers) c.join();
    EXPECT_EQ(onLoop, 200);

    // A waiter queued behind a long call is let go by Stop without its call.
    loop.After(0ms, [] { std::this_thread::sleep_for(100ms); });
    std::atomic<bool> ran{false};
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = loop.RunAndWait([&] { ran = true; }) ? 1 : 0; });
    std::this_thread::sleep_for(20ms);
    loop.Stop();
    waiter.join();
    // Either the call ran and RunAndWait returned true, or it was dropped and returned false; the
    // two results must agree.
    EXPECT_EQ(result == 1, ran.load());
    // After Stop, RunAndWait returns false at once.
    EXPECT_FALSE(loop.RunAndWait([] {}));
}

TEST(VirtualUnitBus, DetachDuringARestartLeavesNothingBehind) {
    TempDir dir;
    const std::string bus = dir.Path() + "/bus";
    UnitOptions options;
    options.timing = FastTiming();
    // The 100 ms re-enumeration delay leaves time to detach while the unit is off the bus
    // mid-restart.
    options.timing.reenumerationDelay = 100ms;
    VirtualUnit unit(options);
    std::string error;
    ASSERT_TRUE(unit.Attach(bus, &error)) << error;
    EXPECT_FALSE(unit.Attach(bus, &error));
    EXPECT_NE(error.find("already attached"), std::string::npos) << error;

    HostConnection host;
    ASSERT_TRUE(host.Connect(bus + "/kestra.sock"));
    ASSERT_TRUE(host.Write(kEnterBootLoader));
    // The unit leaves the bus to restart, which empties the directory.
    ASSERT_TRUE(WaitFor([&] { return simtest::ListDir(bus).empty(); }));
    unit.Detach();  // before it comes back in update mode
    // The wait runs well past the delay: the restart must not bring the unit back onto the bus
    // after Detach.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(simtest::ListDir(bus).empty());
    EXPECT_FALSE(unit.State().onBus);

    // Attached again, it starts afresh in its starting mode.
    ASSERT_TRUE(unit.Attach(bus, &error)) << error;
    // The product matches the one the freshly started unit published.
    EXPECT_EQ(simtest::ReadDeviceFile(bus + "/kestra.dev")["product"], "0x0821");
}

TEST(VirtualUnitBus, EveryHostConnectionHearsTheReplies) {
    TempDir dir;
    const std::string bus = dir.Path() + "/bus";
    UnitOptions options;
    options.timing = FastTiming();
    VirtualUnit unit(options);
    std::string error;
    ASSERT_TRUE(unit.Attach(bus, &error)) << error;
    HostConnection a;
    HostConnection b;
    ASSERT_TRUE(a.Connect(bus + "/kestra.sock"));
    ASSERT_TRUE(b.Connect(bus + "/kestra.sock"));
    // Replies are not replayed to connections that joined later. b may be counted only after a's
    // first reply, so the query is repeated until both hosts read a reply.
    ASSERT_TRUE(WaitFor([&] {
        // Both are served once each has been answered.
        a.Write(kUnitTypeQuery);
        return a.Read(1s).has_value() && b.Read(1s).has_value();
    }));
    EXPECT_GE(unit.State().log.size(), 1u);
}

TEST(VirtualUnitBus, InvalidOptionsOrBusAreReportedNotHidden) {
    UnitOptions options;
    // 80 characters is over the 55-character limit on descriptions, so Attach fails with an
    // options error.
    options.description = std::string(80, 'K');
    VirtualUnit invalid(options);
    std::string error;
    EXPECT_FALSE(invalid.Attach("/tmp/never-used-bus", &error));
    EXPECT_NE(error.find("invalid unit options"), std::string::npos) << error;

    VirtualUnit unit;
    // /dev/null exists but is not a directory.
    EXPECT_FALSE(unit.Attach("/dev/null", &error));
    EXPECT_NE(error.find("not a directory"), std::string::npos) << error;
    EXPECT_FALSE(unit.State().onBus);
}

}  // namespace
