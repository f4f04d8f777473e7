#include "StallProbe.h"

StallProbe::StallProbe() {
    thread_ = std::thread([this] {
        using Clock = std::chrono::steady_clock;
        constexpr auto kSleep = std::chrono::milliseconds(1);
        constexpr Ms kStall{5};
        Clock::time_point before = Clock::now();
        while (!stop_.load()) {
            std::this_thread::sleep_for(kSleep);
            const Clock::time_point now = Clock::now();
            const Ms late = std::chrono::duration_cast<Ms>(now - before - kSleep);
            if (late > kStall) {
                ++stalls_;
                lost_ += late;
            }
            before = now;
        }
    });
}

StallProbe::~StallProbe() { Stop(); }

// The hand-over: the figures are written only by the probe's thread, and
// join() orders those writes before any read that follows Stop.
void StallProbe::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}
