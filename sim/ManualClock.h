#pragma once

#include "sim/UnitClock.h"

#include <cstdint>
#include <map>
#include <utility>

// A clock that moves only when told to: a test advances it and the due calls
// run on the test's thread, so a whole update takes no real time.
class ManualClock : public UnitClock {
  public:
    Duration Now() const override { return now_; }
    void After(Duration delay, std::function<void()> call) override;

    // Runs every call that falls due within span, in time order, each at its
    // own moment (calls scheduled meanwhile included), then stands at the end.
    void Advance(Duration span);
    std::size_t Pending() const { return calls_.size(); }

  private:
    Duration now_{0};
    std::uint64_t sequence_ = 0;
    std::map<std::pair<Duration, std::uint64_t>, std::function<void()>> calls_;
};
