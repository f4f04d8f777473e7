/*
 * Carries calls from worker threads onto the window's thread. Post and RunAndWait queue a shared
 * Call under the mutex and write to an eventfd. The notifier then wakes the window's thread, which
 * resets the eventfd and runs RunQueued. A call moves from Pending to Running to Done, or from
 * Pending to Abandoned; each change is followed by notify_all, so waiters recheck.
 */
#include "threading/WindowThreadHandOff.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <system_error>

Q_LOGGING_CATEGORY(lcHandOff, "kestra.handoff")

struct WindowThreadHandOff::Call {
    // Read and written only under mutex_; a Pending call can become only Running or Abandoned.
    enum class State { Pending, Running, Done, Abandoned };
    const void* owner = nullptr;
    std::function<void()> fn;
    State state = State::Pending;
};

WindowThreadHandOff::WindowThreadHandOff(QObject* parent)
    : QObject(parent), windowThread_(std::this_thread::get_id()) {
    // Non-blocking, so a read with nothing pending fails instead of blocking the window's thread.
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) {
        throw std::system_error(errno, std::generic_category(),
                                "cannot create the wake-up eventfd");
    }
    notifier_ = new QSocketNotifier(wakeFd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        std::uint64_t count = 0;
        // Reset the eventfd before running, so a post made while we run wakes us again.
        while (::read(wakeFd_, &count, sizeof count) < 0 && errno == EINTR) {
        }
        RunQueued();
    });
}

WindowThreadHandOff::~WindowThreadHandOff() {
    {
        std::lock_guard lock(mutex_);
        for (auto& call : queue_) {
            if (call->state == Call::State::Pending) call->state = Call::State::Abandoned;
        }
        queue_.clear();
    }
    finished_.notify_all();
    delete notifier_;
    ::close(wakeFd_);
}

void WindowThreadHandOff::Wake() {
    const std::uint64_t one = 1;
    // Each write adds to the counter, so several posts before a read give one wake-up, and
    // RunQueued then empties the whole queue.
    while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void WindowThreadHandOff::Post(const void* owner, std::function<void()> call) {
    auto entry = std::make_shared<Call>();
    entry->owner = owner;
    entry->fn = std::move(call);
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(entry));
    }
    Wake();
}

bool WindowThreadHandOff::RunAndWait(const void* owner, std::function<void()> call) {
    // Queueing here would wait on the very thread that must run the queue.
    if (OnWindowThread()) {
        call();
        return true;
    }
    // The waiter keeps its own reference, so it can read the final state after RunQueued or the
    // destructor has dropped the queue's copy.
    auto entry = std::make_shared<Call>();
    entry->owner = owner;
    entry->fn = std::move(call);
    std::unique_lock lock(mutex_);
    queue_.push_back(entry);
    Wake();
    finished_.wait(lock, [&] {
        return entry->state == Call::State::Done || entry->state == Call::State::Abandoned;
    });
    return entry->state == Call::State::Done;
}

void WindowThreadHandOff::Abandon(const void* owner) {
    {
        std::lock_guard lock(mutex_);
        for (auto& call : queue_) {
            if (call->owner == owner && call->state == Call::State::Pending) {
                call->state = Call::State::Abandoned;
                // Dropping fn releases what the call captured; RunQueued later skips the entry.
                call->fn = nullptr;
            }
        }
    }
    finished_.notify_all();
}

void WindowThreadHandOff::Drain() { RunQueued(); }

void WindowThreadHandOff::RunQueued() {
    for (;;) {
        std::shared_ptr<Call> call;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) return;
            call = std::move(queue_.front());
            queue_.pop_front();
            if (call->state != Call::State::Pending) continue;
            // Marked Running before the lock is released, so an Abandon from inside the call
            // leaves it alone and it still counts as run.
            call->state = Call::State::Running;
        }
        try {
            call->fn();
        } catch (const std::exception& e) {
            // Handlers report their own errors; this only keeps Qt's loop alive.
            qCCritical(lcHandOff) << "a call on the window's thread failed:" << e.what();
        } catch (...) {
            qCCritical(lcHandOff)
                << "a call on the window's thread failed with an unknown exception";
        }
        {
            std::lock_guard lock(mutex_);
            call->state = Call::State::Done;
            call->fn = nullptr;
        }
        finished_.notify_all();
    }
}
