/*
 * Runs the link through a shared UsbLinkWorker and adds a keep-alive poll, sent after a quiet
 * spell. Open arms the timer before the worker starts. Close stops the timer and empties the queue
 * before stopping the worker, then deletes the timer.
 */
#include "link/UsbLink.h"

#include "link/UsbLinkWorker.h"
#include "protocol/FrameCodec.h"

UsbLink::UsbLink() : UsbLink(std::make_shared<UsbLinkWorker>()) {}

UsbLink::UsbLink(const std::shared_ptr<UsbLinkWorker>& worker)
    : WorkerLink(worker), worker_(worker) {}

UsbLink::~UsbLink() { UsbLink::Close(); }

bool UsbLink::Open(ReportWriter writer, LinkEventSink sink) {
    // Close deletes the timer and the QPointer then reads null, so each Open after a Close builds
    // a new one.
    if (!keepAliveTimer_) {
        keepAliveTimer_ = new QTimer();
        keepAliveTimer_->setInterval(kKeepAliveInterval);
        QObject::connect(keepAliveTimer_, &QTimer::timeout, keepAliveTimer_,
                         [this] { OnKeepAliveTimer(); });
        worker_->SetKeepAliveTimer(keepAliveTimer_);
    }
    keepAliveTimer_->start();
    return WorkerLink::Open(std::move(writer), std::move(sink));
}

void UsbLink::Close() {
    if (keepAliveTimer_) keepAliveTimer_->stop();
    worker_->DropQueue();
    WorkerLink::Close();
    worker_->SetKeepAliveTimer(nullptr);
    delete keepAliveTimer_;
}

void UsbLink::Send(const Bytes& frame, bool append) {
    if (!worker_->Send(frame, append)) return;
    // A full interval from now: the poll only comes after a quiet spell.
    if (keepAliveTimer_) keepAliveTimer_->start();
}

void UsbLink::OnKeepAliveTimer() {
    // Polls only when no frame is in flight or queued and the link is not quiet.
    if (quiet_ || !worker_->Idle()) return;
    Send(BuildFrame(Packet(kKeepAliveAddress, kKeepAliveCode), frame::kFramed), false);
}
