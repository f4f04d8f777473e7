#pragma once

#include "link/LinkEvent.h"

#include <functional>

class WindowThreadHandOff;

// The one road from a link's worker thread to its owner's thread.
//
// Every event a link has for its owner, and every call the link itself
// needs on that thread (restarting its keep-alive timer), goes through
// Post: it queues the call on the owner's thread and returns at once. The
// owner's handler runs there, one event at a time, with the event as a
// value of its own: nothing it reads belongs to the worker.
//
// Who waits for whom: the worker never blocks in Post. To hand over a reply
// and wait for it to be handled, the worker waits on its own lock and
// condition (LinkWorker::HandOver) for the call it posted, or for the stop.
// The owner's thread never waits for the worker's calls: stopping first
// cancels the calls not yet started (Cancel), which is what releases a
// worker waiting for one, so a stop never waits for a call that waits for
// the stopper. A call already running (the owner closes the link from
// inside its reply handler) finishes normally.
class LinkEventSink {
  public:
    using Handler = std::function<void(const LinkEvent& event)>;

    // handler runs on ownerThread's thread, which must outlive every link
    // opened with this sink.
    LinkEventSink(WindowThreadHandOff& ownerThread, Handler handler);

    // Any thread: run call on the owner's thread later; tag is for Cancel.
    void Post(const void* tag, std::function<void()> call) const;
    // Owner's thread: tag's calls that have not started never will.
    void Cancel(const void* tag) const;
    // Owner's thread, inside a posted call: hand event to the owner.
    void Handle(const LinkEvent& event) const;

  private:
    WindowThreadHandOff* ownerThread_;
    Handler handler_;
};
