/*
 * Forwards posts and cancellations to the owner's hand-off object, using the tag as the
 * cancellation key, and runs the handler only when one was given.
 */
#include "link/LinkEventSink.h"

#include "threading/WindowThreadHandOff.h"

#include <utility>

LinkEventSink::LinkEventSink(WindowThreadHandOff& ownerThread, Handler handler)
    : ownerThread_(&ownerThread), handler_(std::move(handler)) {}

void LinkEventSink::Post(const void* tag, std::function<void()> call) const {
    ownerThread_->Post(tag, std::move(call));
}

void LinkEventSink::Cancel(const void* tag) const { ownerThread_->Abandon(tag); }

void LinkEventSink::Handle(const LinkEvent& event) const {
    if (handler_) handler_(event);
}
