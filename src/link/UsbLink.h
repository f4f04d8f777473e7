#pragma once

#include "link/WorkerLink.h"

#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <memory>

class UsbLinkWorker;

// The link the window holds: one frame in flight, a queue behind it, replies
// handed to the window's thread one at a time, and a keep-alive poll while
// nothing else is going on.
//
// Window's thread only, like its base.
class UsbLink : public WorkerLink {
  public:
    static constexpr int kKeepAliveInterval = 3000;
    static constexpr std::uint8_t kKeepAliveAddress = 1;
    static constexpr std::uint8_t kKeepAliveCode = 0x12;

    UsbLink();
    ~UsbLink() override;

    // Also arms the keep-alive timer, which lives on the thread that opens
    // the link: the owner's.
    bool Open(ReportWriter writer, LinkEventSink sink) override;
    // Drops the queued frames, stops the worker, destroys the keep-alive timer.
    void Close() override;
    // A dropped frame (link not running, frame longer than 1024 bytes) is
    // logged and changes nothing.
    void Send(const Bytes& frame, bool append) override;
    void SetQuiet(bool quiet) override { quiet_ = quiet; }

    // The keep-alive timer's tick: polls the unit when the link is idle and
    // not quiet.
    void OnKeepAliveTimer();
    // The keep-alive timer while the link is open, else null.
    QTimer* KeepAliveTimer() const { return keepAliveTimer_; }

  private:
    explicit UsbLink(const std::shared_ptr<UsbLinkWorker>& worker);

    std::shared_ptr<UsbLinkWorker> worker_;
    QPointer<QTimer> keepAliveTimer_;
    bool quiet_ = false;
};
