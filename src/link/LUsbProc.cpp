/*
 * Wraps the worker-backed link with a keep-alive poll: Open creates the timer once on the owner's
 * timer context, each accepted Send restarts it, and its timeout sends a poll frame only when the
 * link is not quiet and the worker is idle.
 */
#include "link/LUsbProc.h"

#include "link/FrameCodec.h"
#include "link/LUsbProcWorker.h"
#include "link/LinkOwner.h"

LUsbProc::LUsbProc(LinkOwner& owner) : LUsbProc(owner, std::make_shared<LUsbProcWorker>(owner)) {}

LUsbProc::LUsbProc(LinkOwner& owner, const std::shared_ptr<LUsbProcWorker>& worker)
    : LUsb(worker), owner_(owner), worker_(worker) {}

LUsbProc::~LUsbProc() { LUsbProc::Close(); }

bool LUsbProc::Open() {
    if (!keepAliveTimer_) {
        keepAliveTimer_ = new QTimer(owner_.TimerContext());
        keepAliveTimer_->setInterval(kKeepAliveInterval);
        // The timer itself is the connection's context, so deleting it also ends the connection.
        QObject::connect(keepAliveTimer_, &QTimer::timeout, keepAliveTimer_,
                         [this] { OnKeepAliveTimer(); });
        worker_->SetKeepAliveTimer(keepAliveTimer_);
    }
    keepAliveTimer_->start();
    return LUsb::Open();
}

void LUsbProc::Close() {
    if (keepAliveTimer_) keepAliveTimer_->stop();
    worker_->DropQueue();
    LUsb::Close();
    // Detached from the worker before the delete, so the worker keeps no pointer to a freed timer.
    worker_->SetKeepAliveTimer(nullptr);
    delete keepAliveTimer_;
}

void LUsbProc::Send(const BSTM& frame, bool append) {
    if (!worker_->Send(frame, append)) return;
    // A full interval from now: the poll only comes after a quiet spell.
    if (keepAliveTimer_) keepAliveTimer_->start();
}

void LUsbProc::OnKeepAliveTimer() {
    if (quiet_ || !worker_->Idle()) return;
    Send(BuildFrame(LCmd(kKeepAliveAddress, kKeepAliveCode), frame::kFramed), false);
}
