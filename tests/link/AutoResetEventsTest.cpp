/*
 * Tests AutoResetEvents, a fixed set of numbered events. Set raises an event, and raising it again
 * before a wait counts once. WaitAny returns the lowest raised index and lowers only that event,
 * or nullopt when the timeout passes. ResetAll lowers every event. A wait also wakes when another
 * thread raises an event. Counts of 0 and 33 throw invalid_argument, and an index at or above the
 * count throws out_of_range.
 */
#include "link/AutoResetEvents.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

namespace {

using std::chrono::milliseconds;

TEST(AutoResetEvents, LowestRaisedEventWinsAndIsLoweredAlone) {
    AutoResetEvents events(3);
    events.Set(2);
    events.Set(1);
    events.Set(1);  // a second signal before the wait counts as one
    events.Set(0);
    EXPECT_EQ(events.WaitAny(milliseconds(0)), std::optional<unsigned>(0));
    EXPECT_EQ(events.WaitAny(milliseconds(0)), std::optional<unsigned>(1));
    EXPECT_EQ(events.WaitAny(milliseconds(0)), std::optional<unsigned>(2));
    EXPECT_EQ(events.WaitAny(milliseconds(1)), std::nullopt);
}

TEST(AutoResetEvents, ResetAllLowersEverything) {
    AutoResetEvents events(2);
    events.Set(0);
    events.Set(1);
    events.ResetAll();
    EXPECT_EQ(events.WaitAny(milliseconds(1)), std::nullopt);
}

TEST(AutoResetEvents, WaiterWakesWhenAnotherThreadRaises) {
    AutoResetEvents events(3);
    std::thread raiser([&] { events.Set(2); });
    // The 20 seconds only bound a hang: whether Set runs before or after the wait starts, index 2
    // is returned.
    EXPECT_EQ(events.WaitAny(std::chrono::seconds(20)), std::optional<unsigned>(2));
    raiser.join();
}

TEST(AutoResetEvents, RefusesEventsOutsideTheSet) {
    EXPECT_THROW(AutoResetEvents(0), std::invalid_argument);
    EXPECT_THROW(AutoResetEvents(33), std::invalid_argument);
    AutoResetEvents events(3);
    EXPECT_THROW(events.Set(3), std::out_of_range);
}

}  // namespace
