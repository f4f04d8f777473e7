#include "link/LinkWorker.h"

#include "link/LinkLog.h"
#include "link/LinkOwner.h"
#include "link/SilentPeriodCounter.h"
#include "threading/WindowThreadHandOff.h"

#include <algorithm>

namespace {
// Offsets in the last frame that the status reports quote.
constexpr std::size_t kAddressByte = 3;
constexpr std::size_t kCodeByte = 5;
}  // namespace

LinkWorker::LinkWorker(LinkOwner& owner) : owner_(owner) {}

bool LinkWorker::BeginRun() {
    std::lock_guard guard(lock_);
    if (running_ || orphaned_) return false;
    running_ = true;
    ended_ = false;
    closing_ = false;
    events_.ResetAll();
    // Chunks that came in while no worker ran are still to be read.
    if (!received_.empty()) events_.Set(kReceiveEvent);
    return true;
}

void LinkWorker::RunNotStarted() {
    std::lock_guard guard(lock_);
    running_ = false;
}

void LinkWorker::Run() {
    SilentPeriodCounter silence;
    for (;;) {
        // Received bytes first, then a frame to write, then the stop: a reply
        // already in is handed over before the link stops or writes again.
        const auto event = events_.WaitAny(std::chrono::milliseconds(waitTimeout_.load()));
        if (event == kReceiveEvent) {
            ProcessReceived();
        } else if (event == kSendEvent) {
            silence.FrameWentOut();
            WriteFrame();
        } else if (!event) {
            std::lock_guard guard(lock_);
            if (silence.SilentPeriod(sendBuffer_[kCodeByte])) {
                PostStatusLocked(kLinkStatusReplyTimeout, sendBuffer_[kAddressByte]);
            }
        } else {
            break;
        }
    }
    {
        std::lock_guard guard(lock_);
        PostStatusLocked(kLinkStatusWorkerEnding, sendBuffer_[kAddressByte]);
        running_ = false;
        ended_ = true;
    }
    changed_.notify_all();
}

void LinkWorker::ProcessReceived() {
    std::unique_lock held(lock_);
    while (!closing_ && !received_.empty()) {
        // Taken out of the queue, so Receive can go on queueing while a
        // hand-over releases the lock.
        const std::vector<std::uint8_t> chunk = std::move(received_.front());
        received_.pop_front();
        for (const std::uint8_t byte : chunk) {
            if (closing_) return;
            OnByte(held, byte);
        }
    }
}

void LinkWorker::WriteFrame() {
    std::size_t length = 0;
    {
        std::lock_guard guard(lock_);
        if (closing_) return;
        length = sendLength_;
        std::copy_n(sendBuffer_.begin(), length, writeBuffer_.begin());
    }
    // Without the lock: the owner may take its time with the device, and the
    // window's thread must stay free to queue frames meanwhile.
    owner_.WriteReport(writeBuffer_.data(), static_cast<int>(length));
}

void LinkWorker::RequestStop() {
    {
        std::lock_guard guard(lock_);
        closing_ = true;
    }
    changed_.notify_all();
    // Drop our calls that the window's thread has not started; the stop event
    // comes after, so the worker's own ending report is not among them.
    owner_.HandOff().Abandon(this);
    events_.Set(kStopEvent);
}

bool LinkWorker::WaitEnded(std::chrono::milliseconds timeout) {
    std::unique_lock held(lock_);
    return changed_.wait_for(held, timeout, [this] { return ended_; });
}

void LinkWorker::Orphan() {
    std::lock_guard guard(lock_);
    orphaned_ = true;
}

void LinkWorker::Receive(const std::uint8_t* data, int length) {
    if (length < 0 || static_cast<std::size_t>(length) > kBufferBytes ||
        (length > 0 && data == nullptr)) {
        qCWarning(lcLink) << "refusing a received chunk of" << length << "bytes";
        return;
    }
    if (length == 0) return;
    {
        std::lock_guard guard(lock_);
        if (received_.size() >= kMaxPendingChunks) {
            if (!chunksRefusedLogged_) {
                qCWarning(lcLink) << "the link's worker is not taking received bytes;"
                                  << "dropping further chunks";
                chunksRefusedLogged_ = true;
            }
            return;
        }
        chunksRefusedLogged_ = false;
        received_.emplace_back(data, data + length);
    }
    events_.Set(kReceiveEvent);
}

void LinkWorker::SetWaitTimeout(int ms) {
    if (ms < 1) {
        qCWarning(lcLink) << "ignoring a wait time-out of" << ms << "ms";
        return;
    }
    waitTimeout_.store(ms);
}

void LinkWorker::PostStatus(std::uintptr_t code, std::intptr_t parameter) {
    std::lock_guard guard(lock_);
    PostStatusLocked(code, parameter);
}

void LinkWorker::PostStatusLocked(std::uintptr_t code, std::intptr_t parameter) {
    LinkOwner* owner = &owner_;
    PostLocked([owner, message = LinkMessage{WM_LINK_STATUS, code, parameter}] {
        owner->Dispatch(message);
    });
}

void LinkWorker::PostLocked(std::function<void()> call) {
    // Posting under the lock makes Orphan() a clean cut: once it returned,
    // nothing of ours reaches the owner any more.
    if (orphaned_) return;
    owner_.HandOff().Post(this, std::move(call));
}

bool LinkWorker::SendFrameLocked(const std::vector<std::uint8_t>& frame) {
    if (frame.size() > kBufferBytes) return false;
    std::copy(frame.begin(), frame.end(), sendBuffer_.begin());
    sendLength_ = frame.size();
    events_.Set(kSendEvent);
    return true;
}

// The synchronous hand-over of a reply. Who waits for whom: the worker waits
// here, without the lock, until the window's thread has run the owner's
// handler (handOverDone_) or until the window's thread starts closing the
// link (closing_). The window's thread never waits for this wait: a close,
// even one from inside the handler, releases it.
bool LinkWorker::HandOver(std::unique_lock<std::mutex>& held, const LinkMessage& message) {
    if (closing_ || orphaned_) return false;
    handOverDone_ = false;
    PostLocked([self = shared_from_this(), message] { self->RunHandOver(message); });
    changed_.wait(held, [this] { return handOverDone_ || closing_; });
    return !closing_;
}

void LinkWorker::RunHandOver(const LinkMessage& message) {
    {
        std::lock_guard guard(lock_);
        if (closing_) return;  // closed before its turn came: the worker has moved on
    }
    struct Done {
        LinkWorker& worker;
        explicit Done(LinkWorker& owner) : worker(owner) {}
        Done(const Done&) = delete;
        Done& operator=(const Done&) = delete;
        ~Done() {
            {
                std::lock_guard guard(worker.lock_);
                worker.handOverDone_ = true;
            }
            worker.changed_.notify_all();
        }
    } done{*this};
    owner_.Dispatch(message);
}
