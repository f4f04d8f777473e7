#pragma once

#include "link/AutoResetEvents.h"
#include "link/LinkEvent.h"
#include "link/LinkEventSink.h"
#include "link/ReportWriter.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

// The part of a link that its worker thread works on: the events, the send
// buffer, the received chunks, the silent-period count and the events for
// the owner.
//
// The link object (WorkerLink) holds this through a shared_ptr, and so does its
// worker thread and every call it hands to the window's thread. The window
// may close and destroy the link while the worker is still busy (from inside
// the reply handler, or after the worker failed to stop in time); the worker
// and those calls then keep working on this object alone, never on the link.
//
// The lock guards every field that both threads use. The worker never holds
// it while the window's thread runs one of its calls or while the owner
// writes a report, so the window's thread only ever waits on it briefly.
class LinkWorker : public std::enable_shared_from_this<LinkWorker> {
  public:
    static constexpr std::size_t kBufferBytes = 1024;
    static constexpr int kDefaultWaitTimeout = 800;
    // Received chunks waiting for the worker; more means the worker is stuck.
    static constexpr std::size_t kMaxPendingChunks = 1024;

    LinkWorker() = default;
    virtual ~LinkWorker() = default;

    LinkWorker(const LinkWorker&) = delete;
    LinkWorker& operator=(const LinkWorker&) = delete;

    // Window's thread: false when a worker already runs on this object (or
    // an abandoned one may still). Otherwise the object is ready for a new
    // worker, which must then be started and run Run(): it writes its frames
    // through writer and tells the owner everything through sink.
    bool BeginRun(ReportWriter writer, LinkEventSink sink);
    // Window's thread: the worker could not be started after BeginRun().
    void RunNotStarted();
    // The worker thread's body; returns when the stop event is seen.
    void Run();

    // Window's thread: the start of a close. From here on the worker writes
    // nothing, hands nothing more over, and leaves its wait for a reply
    // hand-over at once; calls it queued for the window's thread and that
    // have not started are dropped. Then the worker is told to stop.
    void RequestStop();
    // Window's thread: true when the worker ended within timeout.
    bool WaitEnded(std::chrono::milliseconds timeout);
    // Window's thread: the worker did not end in time and is left to finish
    // alone; from now on it sends nothing to the owner.
    void Orphan();

    // Any thread: queue one received chunk for the worker.
    void Receive(const std::uint8_t* data, int length);
    void SetWaitTimeout(int ms);

    // Window's thread: posts a status report to the owner.
    void PostStatus(LinkStatus status, std::uint8_t address);

  protected:
    // Worker thread, lock held through held: one received byte. May release
    // the lock for a moment through HandOver().
    virtual void OnByte(std::unique_lock<std::mutex>& held, std::uint8_t byte) = 0;
    // Worker thread, lock held: a received report begins, or has ended (also
    // when the link closed in its middle).
    virtual void OnReportBegin(std::span<const std::uint8_t> /*report*/) {}
    virtual void OnReportEnd() {}
    // Worker thread, lock held: one wait period passed without any event.
    virtual void OnSilentPeriod() {}

    // Lock held: copies frame into the send buffer and wakes the worker to
    // write it. Frames that do not fit are refused.
    bool SendFrameLocked(const std::vector<std::uint8_t>& frame);

    // Worker thread, lock held through held: hands event to the owner on
    // the window's thread and waits until the owner has handled it. False
    // when the link is being closed: the owner may then not have seen the
    // event, or may have closed the link while handling it; either way the
    // worker must stop working on the link's state.
    bool HandOver(std::unique_lock<std::mutex>& held, LinkEvent event);

    // Lock held: queue call for the window's thread, unless this worker has
    // been abandoned (its owner may be gone).
    void PostLocked(std::function<void()> call);

    bool RunningLocked() const { return running_; }
    std::mutex& Lock() { return lock_; }

  private:
    enum Event : unsigned { kReceiveEvent = 0, kSendEvent = 1, kStopEvent = 2 };

    void PostStatusLocked(LinkStatus status, std::uint8_t address);
    void ProcessReceived();
    void WriteFrame();
    void RunHandOver(const LinkEvent& event);

    // Set by BeginRun while no worker runs; the worker only reads them.
    ReportWriter writer_;
    std::optional<LinkEventSink> sink_;
    AutoResetEvents events_{3};
    std::atomic<int> waitTimeout_{kDefaultWaitTimeout};

    std::mutex lock_;
    std::condition_variable changed_;  // ended_, handOverDone_ or closing_ changed
    bool running_ = false;             // a worker runs on this object
    bool ended_ = false;               // the worker has left Run()
    bool closing_ = false;             // RequestStop() was called
    bool orphaned_ = false;            // Orphan() was called
    bool handOverDone_ = false;        // the owner has handled the last hand-over
    bool chunksRefusedLogged_ = false;
    // The frame to write next, and afterwards the last frame written: its
    // bytes 3 and 5 (address and code) tell the status reports apart.
    std::array<std::uint8_t, kBufferBytes> sendBuffer_{};
    std::size_t sendLength_ = 0;
    std::deque<std::vector<std::uint8_t>> received_;

    // Worker thread only.
    std::array<std::uint8_t, kBufferBytes> writeBuffer_{};
};
