#pragma once

#include "link/LinkConnection.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

class LinkWorker;

// The base of the link: starts and stops the worker thread and passes
// received bytes and the wait time-out to it. What the worker does with
// them lives in the worker object (LinkWorker and its kinds), which the
// worker shares so that it never needs this object.
//
// Window's thread only.
class WorkerLink : public LinkConnection {
  public:
    // How long Close waits for the worker before leaving it to end alone.
    static constexpr std::chrono::milliseconds kStopWait{5000};

    ~WorkerLink() override;

    WorkerLink(const WorkerLink&) = delete;
    WorkerLink& operator=(const WorkerLink&) = delete;

    // True when the worker runs; false when it already ran, or could not start.
    bool Open(ReportWriter writer, LinkEventSink sink) override;
    // Stops the worker: waits up to kStopWait for it, then reports
    // LinkStatus::CloseTimedOut and lets it end on its own. Also from inside the
    // handler of one of this link's replies: the worker is released from
    // that hand-over at once and is not waited for in vain.
    void Close() override;
    void Receive(const std::uint8_t* data, int length) override;
    // Milliseconds of one silent wait period; from the next period on.
    void SetWaitTimeout(int ms) override;

  protected:
    explicit WorkerLink(std::shared_ptr<LinkWorker> worker);

  private:
    std::shared_ptr<LinkWorker> worker_;
    std::thread workerThread_;
};
