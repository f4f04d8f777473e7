#pragma once

#include "protocol/FrameCodec.h"
#include "protocol/Packet.h"

#include <cstddef>
#include <cstdint>
#include <span>

// Collects received bytes into complete replies, one received report at a
// time (BeginReport, Add for each byte, EndReport).
//
// Raw mode: every 64 bytes are one reply. Framed mode: a reply starts with
// 10 02 and is complete when it holds LEN + 8 bytes (LEN is its byte 4, read
// unsigned); bytes that cannot start a frame are dropped. Any other mode
// drops every byte.
//
// A partial reply never outlives its welcome, so it cannot swallow the
// replies after it: it is dropped when a report starts with the unit's frame
// header (framed mode), when the report after the one that started it does
// not complete it, when the link's silence window passes (DropPartial), and
// when the mode changes (it answered a frame of the other kind). A reply
// completed by a later report ends that report: the rest of it starts
// nothing.
class ReplyAssembler {
  public:
    void SetMode(std::uint8_t mode);
    std::uint8_t Mode() const { return mode_; }

    void BeginReport(std::span<const std::uint8_t> report);
    // Adds one byte of the current report; true when Reply() now holds a
    // complete reply. The caller takes it and calls Clear() before adding more.
    bool Add(std::uint8_t byte);
    void EndReport();

    // Drops a partial reply, saying why in the link's debug log.
    void DropPartial(const char* why);

    const Bytes& Reply() const { return reply_; }
    std::size_t PartialBytes() const { return reply_.size(); }
    void Clear();

  private:
    bool AddRaw(std::uint8_t byte);
    bool AddFramed(std::uint8_t byte);
    bool FramedPrefixValid() const;

    // Until the first frame sets it; framed keeps stray bytes from building a reply.
    std::uint8_t mode_ = frame::kFramed;
    Bytes reply_;
    bool carriedOver_ = false;  // reply_ began in an earlier report
    bool restOfReportDropped_ = false;
};
