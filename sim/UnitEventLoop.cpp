#include "sim/UnitEventLoop.h"

#include <memory>

UnitEventLoop::UnitEventLoop() : start_(std::chrono::steady_clock::now()) {
    std::lock_guard lock(mutex_);
    thread_ = std::thread(&UnitEventLoop::Run, this);
    threadId_ = thread_.get_id();
}

UnitEventLoop::~UnitEventLoop() { Stop(); }

UnitClock::Duration UnitEventLoop::Now() const {
    return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - start_);
}

void UnitEventLoop::After(Duration delay, std::function<void()> call) {
    if (delay < Duration::zero()) delay = Duration::zero();
    const auto due = std::chrono::steady_clock::now() + delay;
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    const bool first = calls_.empty() || due < calls_.begin()->first.first;
    calls_.emplace(std::make_pair(due, sequence_++), std::move(call));
    if (first) wake_.notify_one();
}

bool UnitEventLoop::RunAndWait(const std::function<void()>& call) {
    if (OnLoopThread()) {
        call();
        return true;
    }
    // Only touched under mutex_. The caller stays here until the call has
    // finished or the loop has run its last call, so call and what it refers
    // to outlive every use.
    auto ran = std::make_shared<bool>(false);
    std::unique_lock lock(mutex_);
    if (stopping_) return false;
    calls_.emplace(std::make_pair(std::chrono::steady_clock::time_point::min(), sequence_++),
                   [this, ran, &call] {
                       call();
                       std::lock_guard inner(mutex_);
                       *ran = true;
                       finished_.notify_all();
                   });
    wake_.notify_one();
    finished_.wait(lock, [&] { return *ran || stopped_; });
    return *ran;
}

void UnitEventLoop::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable() && !OnLoopThread()) thread_.join();
}

void UnitEventLoop::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopping_) break;
        if (calls_.empty()) {
            wake_.wait(lock);
            continue;
        }
        const auto due = calls_.begin()->first.first;
        if (due > std::chrono::steady_clock::now()) {
            wake_.wait_until(lock, due);
            continue;
        }
        const auto first = calls_.begin();
        std::function<void()> call = std::move(first->second);
        calls_.erase(first);
        lock.unlock();
        call();
        lock.lock();
    }
    // Calls not run now never will; their waiters are let go. What the calls
    // hold is released outside the lock.
    auto dropped = std::move(calls_);
    calls_.clear();
    stopped_ = true;
    finished_.notify_all();
    lock.unlock();
    dropped.clear();
}
