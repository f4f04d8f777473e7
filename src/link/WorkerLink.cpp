#include "link/WorkerLink.h"

#include "link/LinkLog.h"
#include "link/LinkWorker.h"

#include <system_error>
#include <utility>

WorkerLink::WorkerLink(std::shared_ptr<LinkWorker> worker) : worker_(std::move(worker)) {}

WorkerLink::~WorkerLink() { WorkerLink::Close(); }

bool WorkerLink::Open(ReportWriter writer, LinkEventSink sink) {
    if (!worker_->BeginRun(std::move(writer), std::move(sink))) return false;
    try {
        // The thread holds the worker object: it may outlive this link.
        workerThread_ = std::thread([worker = worker_] { worker->Run(); });
    } catch (const std::system_error& e) {
        qCWarning(lcLink) << "cannot start the link's worker:" << e.what();
        worker_->RunNotStarted();
        return false;
    }
    return true;
}

void WorkerLink::Close() {
    if (!workerThread_.joinable()) return;
    worker_->RequestStop();
    if (worker_->WaitEnded(kStopWait)) {
        workerThread_.join();
        return;
    }
    // Stuck, most likely in a device write. It finishes on its own object
    // without reporting to the owner again.
    qCWarning(lcLink) << "the link's worker did not stop within" << kStopWait.count() << "ms";
    worker_->PostStatus(LinkStatus::CloseTimedOut, 0);
    worker_->Orphan();
    workerThread_.detach();
}

void WorkerLink::Receive(const std::uint8_t* data, int length) { worker_->Receive(data, length); }

void WorkerLink::SetWaitTimeout(int ms) { worker_->SetWaitTimeout(ms); }
