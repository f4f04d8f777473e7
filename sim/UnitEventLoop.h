#pragma once

#include "sim/UnitClock.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

// The virtual unit's own thread: it runs every call of the unit model, both
// the reports handed over from the bus and the unit's timers, one at a time.
//
// Who waits for whom: After never waits. RunAndWait's caller waits for the
// loop thread to run its call; the loop thread never waits for a caller of
// RunAndWait, and the mutex is never held while a call runs, so a call may
// schedule further calls. Stop waits for the call that is running to end and
// releases every RunAndWait that has not started (it returns false).
class UnitEventLoop : public UnitClock {
  public:
    UnitEventLoop();
    ~UnitEventLoop() override;  // stops

    UnitEventLoop(const UnitEventLoop&) = delete;
    UnitEventLoop& operator=(const UnitEventLoop&) = delete;

    Duration Now() const override;
    // Any thread. After Stop the call is dropped.
    void After(Duration delay, std::function<void()> call) override;

    // Any thread: runs call on the loop thread and waits until it has
    // returned. On the loop thread itself it runs at once. Returns false when
    // the loop stopped before the call ran.
    bool RunAndWait(const std::function<void()>& call);

    // Not from the loop thread. Calls not yet run are dropped.
    void Stop();

    bool OnLoopThread() const { return std::this_thread::get_id() == threadId_; }

  private:
    void Run();

    const std::chrono::steady_clock::time_point start_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;      // the loop thread waits here for work
    std::condition_variable finished_;  // RunAndWait callers wait here
    bool stopping_ = false;
    bool stopped_ = false;  // the loop thread has run its last call
    std::uint64_t sequence_ = 0;
    std::map<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>, std::function<void()>>
        calls_;
    std::thread thread_;
    std::thread::id threadId_;
};
