#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

// A small fixed set of auto-reset events with one wait over all of them.
//
// Set() raises one event; WaitAny() returns the lowest-numbered raised event
// and lowers it again, so callers get a fixed priority among events raised
// at the same time. Raising an event that is already raised changes nothing:
// two signals before the next wait count as one.
//
// Who waits for whom: only the waiter blocks, and only on this object's own
// mutex and condition variable; Set() never blocks beyond that mutex.
class AutoResetEvents {
  public:
    static constexpr unsigned kMaxEvents = 32;

    // count events, all lowered. count must be 1..kMaxEvents.
    explicit AutoResetEvents(unsigned count);

    AutoResetEvents(const AutoResetEvents&) = delete;
    AutoResetEvents& operator=(const AutoResetEvents&) = delete;

    void Set(unsigned index);
    void ResetAll();

    // The lowest raised event, lowered on return; nothing when timeout passed
    // with none raised.
    std::optional<unsigned> WaitAny(std::chrono::milliseconds timeout);

  private:
    const unsigned count_;
    std::mutex mutex_;
    std::condition_variable raised_;
    std::uint32_t pending_ = 0;
};
