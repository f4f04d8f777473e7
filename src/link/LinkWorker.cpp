#include "link/LinkWorker.h"

#include "link/LinkLog.h"
#include "link/SilentPeriodCounter.h"
#include "protocol/FrameCodec.h"

#include <algorithm>

namespace {
// The bytes of the last frame that the status reports quote.
constexpr std::size_t kAddressByte = frame::kAddressOffset;
constexpr std::size_t kCodeByte = frame::kCodeOffset;
}  // namespace

bool LinkWorker::BeginRun(ReportWriter writer, LinkEventSink sink) {
    std::lock_guard guard(lock_);
    if (running_ || orphaned_) return false;
    writer_ = std::move(writer);
    sink_.emplace(std::move(sink));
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
            OnSilentPeriod();
            if (silence.SilentPeriod(sendBuffer_[kCodeByte])) {
                PostStatusLocked(LinkStatus::ReplyTimeout, sendBuffer_[kAddressByte]);
            }
        } else {
            break;
        }
    }
    {
        std::lock_guard guard(lock_);
        PostStatusLocked(LinkStatus::WorkerEnding, sendBuffer_[kAddressByte]);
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
        OnReportBegin(chunk);
        for (const std::uint8_t byte : chunk) {
            if (closing_) break;
            OnByte(held, byte);
        }
        OnReportEnd();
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
    // Without the lock: the writer may take its time with the device, and the
    // window's thread must stay free to queue frames meanwhile.
    if (writer_) writer_(std::span<const std::uint8_t>(writeBuffer_.data(), length));
}

void LinkWorker::RequestStop() {
    {
        std::lock_guard guard(lock_);
        closing_ = true;
    }
    changed_.notify_all();
    // Drop our calls that the window's thread has not started; the stop event
    // comes after, so the worker's own ending report is not among them.
    if (sink_) sink_->Cancel(this);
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

void LinkWorker::PostStatus(LinkStatus status, std::uint8_t address) {
    std::lock_guard guard(lock_);
    PostStatusLocked(status, address);
}

void LinkWorker::PostStatusLocked(LinkStatus status, std::uint8_t address) {
    if (!sink_) return;
    // A copy of the sink: the call may run after this object is gone.
    PostLocked([sink = *sink_, event = LinkEvent(LinkStatusReport{status, address})] {
        sink.Handle(event);
    });
}

void LinkWorker::PostLocked(std::function<void()> call) {
    // Posting under the lock makes Orphan() a clean cut: once it returned,
    // nothing of ours reaches the owner any more.
    if (orphaned_ || !sink_) return;
    sink_->Post(this, std::move(call));
}

bool LinkWorker::SendFrameLocked(const std::vector<std::uint8_t>& frame) {
    if (frame.size() > kBufferBytes) return false;
    std::copy(frame.begin(), frame.end(), sendBuffer_.begin());
    sendLength_ = frame.size();
    events_.Set(kSendEvent);
    return true;
}

// The synchronous hand-over of a reply, through the sink's one road (see
// LinkEventSink): the worker waits here, without the lock, until the
// window's thread has run the owner's handler (handOverDone_) or until the
// window's thread starts closing the link (closing_). The window's thread
// never waits for this wait: a close, even one from inside the handler,
// releases it.
bool LinkWorker::HandOver(std::unique_lock<std::mutex>& held, LinkEvent event) {
    if (closing_ || orphaned_ || !sink_) return false;
    handOverDone_ = false;
    PostLocked([self = shared_from_this(), event = std::move(event)] { self->RunHandOver(event); });
    changed_.wait(held, [this] { return handOverDone_ || closing_; });
    return !closing_;
}

void LinkWorker::RunHandOver(const LinkEvent& event) {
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
    sink_->Handle(event);
}
