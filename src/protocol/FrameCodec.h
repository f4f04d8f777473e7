#pragma once

#include "protocol/Packet.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// The envelope of a framed packet:
//   10 02 | 00 address (host->unit) or address 00 (unit->host) | LEN code payload | 10 03 | xor
// LEN = payload length + 1 (mod 256); the total is LEN + 8 bytes. There is no
// byte stuffing: the receiver finds the end by the length byte.
namespace frame {
inline constexpr std::uint8_t kDle = 0x10;
inline constexpr std::uint8_t kStx = 0x02;
inline constexpr std::uint8_t kEtx = 0x03;
inline constexpr std::size_t kReplyAddressOffset = 2;  // unit -> host: the unit's address
inline constexpr std::size_t kAddressOffset = 3;       // host -> unit: the unit's address
inline constexpr std::size_t kLengthOffset = 4;
inline constexpr std::size_t kCodeOffset = 5;
inline constexpr std::size_t kPayloadOffset = 6;
inline constexpr std::size_t kEnvelopeBytes = 8;  // total = LEN + 8
inline constexpr std::size_t kTrailerBytes = 3;   // DLE ETX xor

// How every frame from the unit begins: DLE STX, the unit's address 01, 00.
inline constexpr std::array<std::uint8_t, 4> kReplyHeader = {kDle, kStx, 0x01, 0x00};

// The whole frame a length byte announces. The byte is unsigned: 0x80 and
// above announce long frames, never short ones.
constexpr std::size_t FrameBytes(std::uint8_t lengthByte) {
    return std::size_t{lengthByte} + kEnvelopeBytes;
}

// True when bytes begin with kReplyHeader.
bool StartsWithReplyHeader(std::span<const std::uint8_t> bytes);

// The unframed reply of the boot loader: one 64-byte report, a little-endian
// word (the echo) and 60 payload bytes.
inline constexpr std::size_t kUnframedReplyBytes = 64;
inline constexpr std::size_t kUnframedWordBytes = 4;

inline constexpr std::uint8_t kRaw = 0;
inline constexpr std::uint8_t kFramed = 1;
}  // namespace frame

// Mode 0: the payload bytes as they are. Mode 1: the framed form. Any other
// mode: an empty vector.
Bytes BuildFrame(const Packet& packet, std::uint8_t mode);

// True when bytes have the framed envelope: 10 02 at the start, 10 03 before
// the last byte. Unframed replies are the boot loader's.
bool IsFramedReply(std::span<const std::uint8_t> bytes);

// Reads one complete reply. A reply that starts 10 02 and ends 10 03 x is
// framed (its checksum is not tested); anything else is an unframed reply.
// Only the bytes present are read: a short input gives a short payload.
Packet ParseReply(std::span<const std::uint8_t> bytes);
