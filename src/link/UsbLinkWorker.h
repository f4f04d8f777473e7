#pragma once

#include "link/LinkWorker.h"
#include "link/ReplyAssembler.h"
#include "protocol/Packet.h"

#include <QPointer>
#include <QTimer>

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>

// The worker's side of UsbLink: one frame in flight, the frames waiting
// behind it, and the replies collected for the window.
//
// A frame goes out at once when none is in flight; otherwise it waits in the
// queue, and the next queued frame goes out only after the owner has handled
// the reply to the one in flight.
class UsbLinkWorker final : public LinkWorker {
  public:
    UsbLinkWorker() = default;

    // Window's thread. Sends frame, or queues it while another is in flight:
    // at the back when append is true, else into the one replaceable queue
    // entry. False when the frame was dropped (link not running, or a frame
    // too long for the send buffer).
    bool Send(const Bytes& frame, bool append);
    // Window's thread: no frame in flight and none waiting.
    bool Idle();
    // Window's thread: forget every queued frame.
    void DropQueue();
    // Window's thread: the timer that SendNext restarts, or null.
    void SetKeepAliveTimer(QTimer* timer) { keepAliveTimer_ = timer; }

  protected:
    void OnByte(std::unique_lock<std::mutex>& held, std::uint8_t byte) override;
    void OnReportBegin(std::span<const std::uint8_t> report) override;
    void OnReportEnd() override;
    void OnSilentPeriod() override;

  private:
    bool DeliverReply(std::unique_lock<std::mutex>& held, Bytes reply);
    void SendNext();
    void RestartKeepAlive();

    // Guarded by Lock().
    ReplyAssembler assembler_;
    Bytes delivered_;    // the reply being handed over; the assembler goes on without it
    bool busy_ = false;  // a frame is in flight and its reply not yet handed over
    std::deque<Bytes> queue_;
    std::optional<std::size_t> replaceSlot_;  // index into queue_
    // When the frame in flight was handed to the worker; nothing until the first.
    std::optional<std::chrono::steady_clock::time_point> sendTime_;

    // Window's thread only.
    QPointer<QTimer> keepAliveTimer_;
};
