/*
 * Raised events are bits of one mutex-guarded mask: Set ORs in a bit and wakes waiters, and
 * WaitAny sleeps until the mask is non-zero, then clears its lowest bit.
 */
#include "link/AutoResetEvents.h"

#include <bit>
#include <stdexcept>

AutoResetEvents::AutoResetEvents(unsigned count) : count_(count) {
    // Past 32, the shift in Set would not fit the 32-bit mask.
    if (count == 0 || count > kMaxEvents) {
        throw std::invalid_argument("AutoResetEvents: count must be 1..32");
    }
}

void AutoResetEvents::Set(unsigned index) {
    if (index >= count_) throw std::out_of_range("AutoResetEvents: no such event");
    {
        std::lock_guard lock(mutex_);
        pending_ |= std::uint32_t{1} << index;
    }
    raised_.notify_all();
}

void AutoResetEvents::ResetAll() {
    std::lock_guard lock(mutex_);
    pending_ = 0;
}

std::optional<unsigned> AutoResetEvents::WaitAny(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!raised_.wait_for(lock, timeout, [this] { return pending_ != 0; })) return std::nullopt;
    // A pending_ of 0b1010 returns 1 and leaves 0b1000.
    const auto index = static_cast<unsigned>(std::countr_zero(pending_));
    pending_ &= ~(std::uint32_t{1} << index);
    return index;
}
