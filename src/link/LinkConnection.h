#pragma once

#include "link/LinkEventSink.h"
#include "link/ReportWriter.h"
#include "protocol/Packet.h"

#include <cstdint>

// The operations the window uses on its link; UsbLink is the one product
// implementation. All of them are called on the window's thread.
class LinkConnection {
  public:
    virtual ~LinkConnection() = default;

    // True when the worker runs. It writes each frame through writer, on its
    // own thread, and hands every reply and status to the owner through sink.
    virtual bool Open(ReportWriter writer, LinkEventSink sink) = 0;
    // Stops the worker and drops queued frames. Safe to call from inside the
    // handling of one of this link's replies: the worker waiting for that
    // handling is released at once, so the join never depends on the
    // window's thread, and the worker never touches the link afterwards.
    virtual void Close() = 0;
    // Sends frame, or queues it while another frame is in flight. append
    // false uses the one replaceable queue slot.
    virtual void Send(const Bytes& frame, bool append) = 0;
    // Hands over received bytes; the worker reassembles them into replies.
    virtual void Receive(const std::uint8_t* data, int length) = 0;
    virtual void SetWaitTimeout(int ms) = 0;
    // While quiet, the link sends no keep-alive polls.
    virtual void SetQuiet(bool quiet) = 0;
};
