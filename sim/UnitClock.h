#pragma once

#include <chrono>
#include <functional>

// The unit's sense of time. Every call the unit model receives, and every
// call it schedules, runs on the clock's one context, so the model itself
// needs no locks: the real clock is a thread of its own (UnitEventLoop), the
// test clock is the test's thread (ManualClock).
class UnitClock {
  public:
    using Duration = std::chrono::microseconds;

    virtual ~UnitClock() = default;
    // Time since the clock started.
    virtual Duration Now() const = 0;
    // Runs call on the clock's context once delay has passed; calls due at the
    // same moment run in the order they were scheduled.
    virtual void After(Duration delay, std::function<void()> call) = 0;
};
