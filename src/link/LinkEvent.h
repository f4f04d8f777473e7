#pragma once

#include "protocol/Packet.h"

#include <cstdint>
#include <variant>

// What a link tells its owner, always by value: a complete reply, or a
// status report.
struct LinkReply {
    Bytes bytes;
    std::uint32_t replyMs = 0;  // since the frame it answers was handed to the link
};

enum class LinkStatus : std::uint8_t {
    ReplyTimeout = 0,   // the unit stayed silent; repeats while it does
    CloseTimedOut = 5,  // the worker did not stop in time and ends on its own
    WorkerEnding = 6,
};

struct LinkStatusReport {
    LinkStatus status = LinkStatus::ReplyTimeout;
    std::uint8_t address = 0;  // the address byte of the last frame written, or 0
};

using LinkEvent = std::variant<LinkReply, LinkStatusReport>;
