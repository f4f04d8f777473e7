#include "link/UsbLink.h"

#include "link/LinkOwner.h"
#include "link/UsbLinkWorker.h"
#include "protocol/FrameCodec.h"

UsbLink::UsbLink(LinkOwner& owner) : UsbLink(owner, std::make_shared<UsbLinkWorker>(owner)) {}

UsbLink::UsbLink(LinkOwner& owner, const std::shared_ptr<UsbLinkWorker>& worker)
    : WorkerLink(worker), owner_(owner), worker_(worker) {}

UsbLink::~UsbLink() { UsbLink::Close(); }

bool UsbLink::Open() {
    if (!keepAliveTimer_) {
        keepAliveTimer_ = new QTimer(owner_.TimerContext());
        keepAliveTimer_->setInterval(kKeepAliveInterval);
        QObject::connect(keepAliveTimer_, &QTimer::timeout, keepAliveTimer_,
                         [this] { OnKeepAliveTimer(); });
        worker_->SetKeepAliveTimer(keepAliveTimer_);
    }
    keepAliveTimer_->start();
    return WorkerLink::Open();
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
    if (quiet_ || !worker_->Idle()) return;
    Send(BuildFrame(Packet(kKeepAliveAddress, kKeepAliveCode), frame::kFramed), false);
}
