#pragma once

#include "protocol/FrameCodec.h"
#include "protocol/Packet.h"

#include <cstdint>

// Collects received bytes into complete replies.
//
// Raw mode: every 64 bytes are one reply. Framed mode: a reply starts with
// 10 02 and is complete when it holds LEN + 8 bytes (LEN is its byte 4);
// bytes that cannot start a frame are dropped. Any other mode drops every
// byte. A partial reply survives a change of mode, as the unit may still
// complete it; one that can no longer complete in the current mode is
// dropped, so the buffer never grows past one reply.
class ReplyAssembler {
  public:
    void SetMode(std::uint8_t mode) { mode_ = mode; }
    std::uint8_t Mode() const { return mode_; }

    // Adds one byte; true when Reply() now holds a complete reply. The caller
    // takes it and calls Clear() before adding more.
    bool Add(std::uint8_t byte);

    const Bytes& Reply() const { return reply_; }
    void Clear() { reply_.clear(); }

  private:
    bool AddRaw(std::uint8_t byte);
    bool AddFramed(std::uint8_t byte);
    bool FramedPrefixValid() const;

    // Until the first frame sets it; framed keeps stray bytes from building a reply.
    std::uint8_t mode_ = frame::kFramed;
    Bytes reply_;
};
