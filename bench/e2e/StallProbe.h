#pragma once

#include <atomic>
#include <chrono>
#include <thread>

// Measures how much the machine itself stalls its threads while it runs: a
// thread that sleeps 1 ms at a time and adds up every wake-up that came more
// than 5 ms late. On a shared or virtual machine these stalls hit the
// updater's threads just the same, so they are no cost of the updater.
class StallProbe {
  public:
    using Ms = std::chrono::duration<double, std::milli>;

    StallProbe();
    ~StallProbe();  // stops it
    StallProbe(const StallProbe&) = delete;
    StallProbe& operator=(const StallProbe&) = delete;

    // Stops the probe; afterwards the figures stay.
    void Stop();
    int Stalls() const { return stalls_; }
    Ms Lost() const { return lost_; }

  private:
    // Written by the probe's thread only; read after Stop has joined it.
    int stalls_ = 0;
    Ms lost_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
