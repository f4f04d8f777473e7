#include "link/UsbLinkWorker.h"

#include "link/LinkLog.h"
#include "protocol/FrameCodec.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

// Frames the unit answers with a frame; anything else gets a raw 64-byte reply.
bool ExpectsFramedReply(const Bytes& frame) { return IsFramedReply(frame); }

}  // namespace

bool UsbLinkWorker::Send(const Bytes& frame, bool append) {
    if (frame.size() > kBufferBytes) {
        qCWarning(lcLink) << "refusing a frame of" << frame.size() << "bytes";
        return false;
    }
    std::lock_guard guard(Lock());
    if (!RunningLocked()) return false;
    // Set even when the frame only joins the queue: the mode follows the
    // last frame given, not the one in flight.
    assembler_.SetMode(ExpectsFramedReply(frame) ? frame::kFramed : frame::kRaw);
    if (!busy_) {
        busy_ = true;
        sendTime_ = std::chrono::steady_clock::now();
        SendFrameLocked(frame);
    } else if (append) {
        queue_.push_back(frame);
    } else if (!replaceSlot_) {
        queue_.push_back(frame);
        replaceSlot_ = queue_.size() - 1;
    } else {
        queue_[*replaceSlot_] = frame;
    }
    return true;
}

bool UsbLinkWorker::Idle() {
    std::lock_guard guard(Lock());
    return !busy_ && queue_.empty();
}

void UsbLinkWorker::DropQueue() {
    std::lock_guard guard(Lock());
    queue_.clear();
    replaceSlot_.reset();
}

void UsbLinkWorker::OnReportBegin(std::span<const std::uint8_t> report) {
    assembler_.BeginReport(report);
}

void UsbLinkWorker::OnReportEnd() { assembler_.EndReport(); }

void UsbLinkWorker::OnSilentPeriod() { assembler_.DropPartial("the unit fell silent"); }

void UsbLinkWorker::OnByte(std::unique_lock<std::mutex>& held, std::uint8_t byte) {
    if (!assembler_.Add(byte)) return;
    // Taken out before the hand-over: a frame the owner sends meanwhile may
    // change the mode, and that must find no reply to drop.
    Bytes reply = assembler_.Reply();
    assembler_.Clear();
    DeliverReply(held, std::move(reply));
}

// False when the link is closing: the owner may not have seen the reply, and
// nothing more goes out.
bool UsbLinkWorker::DeliverReply(std::unique_lock<std::mutex>& held, Bytes reply) {
    // A reply before anything was sent answers nothing of ours.
    if (!sendTime_) return true;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - *sendTime_)
                             .count();
    const auto replyMs = static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(elapsed, 0, std::numeric_limits<std::uint32_t>::max()));
    if (!HandOver(held, LinkReply{std::move(reply), replyMs})) return false;
    SendNext();
    return true;
}

// Lock held: the reply to the frame in flight has been handled.
void UsbLinkWorker::SendNext() {
    // The timer belongs to the window's thread; ask it to restart there.
    PostLocked([self = std::static_pointer_cast<UsbLinkWorker>(shared_from_this())] {
        self->RestartKeepAlive();
    });
    if (queue_.empty()) {
        busy_ = false;
        return;
    }
    sendTime_ = std::chrono::steady_clock::now();
    SendFrameLocked(queue_.front());
    queue_.pop_front();
    if (replaceSlot_ == std::size_t{0}) {
        replaceSlot_.reset();
    } else if (replaceSlot_) {
        --*replaceSlot_;
    }
}

void UsbLinkWorker::RestartKeepAlive() {
    if (keepAliveTimer_) keepAliveTimer_->start();
}
