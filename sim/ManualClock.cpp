/*
 * Runs scheduled calls in (due time, scheduling order) key order, so calls due together keep their
 * order.
 */
#include "sim/ManualClock.h"

void ManualClock::After(Duration delay, std::function<void()> call) {
    if (delay < Duration::zero()) delay = Duration::zero();
    calls_.emplace(std::make_pair(now_ + delay, sequence_++), std::move(call));
}

void ManualClock::Advance(Duration span) {
    const Duration end = now_ + span;
    while (!calls_.empty() && calls_.begin()->first.first <= end) {
        const auto first = calls_.begin();
        now_ = first->first.first;
        std::function<void()> call = std::move(first->second);
        // Erased first so the call can schedule more; those run in this Advance if they fall due
        // by end.
        calls_.erase(first);
        call();
    }
    now_ = end;
}
