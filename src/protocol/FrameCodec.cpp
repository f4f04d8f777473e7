/*
 * Turns packets into wire bytes and replies back into packets, by the envelope in FrameCodec.h.
 * BuildFrame gives the bare payload or a full frame with its XOR checksum. ParseReply uses
 * IsFramedReply to choose between the framed layout, whose payload the length byte bounds, and the
 * boot loader's unframed one.
 */
#include "protocol/FrameCodec.h"

#include <algorithm>

Bytes BuildFrame(const Packet& packet, std::uint8_t mode) {
    if (mode == frame::kRaw) return packet.payload;
    if (mode != frame::kFramed) return {};

    // A 3-byte payload gives LEN 4; a 255-byte payload wraps to 0.
    const auto len = static_cast<std::uint8_t>((packet.payload.size() + 1) & 0xFF);
    Bytes out;
    // Six header bytes, the payload, DLE ETX and the checksum: payload size + 9.
    out.reserve(packet.payload.size() + 9);
    out.insert(out.end(), {frame::kDle, frame::kStx, 0x00, packet.address, len, packet.code});
    out.insert(out.end(), packet.payload.begin(), packet.payload.end());
    out.push_back(frame::kDle);
    out.push_back(frame::kEtx);
    std::uint8_t sum = 0;
    // The checksum XORs every byte before it, DLE STX and DLE ETX included: address 01, code 10
    // and no payload give 10 02 00 01 01 10 10 03, whose XOR is 11.
    for (std::uint8_t b : out) sum ^= b;
    out.push_back(sum);
    return out;
}

bool frame::StartsWithReplyHeader(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= kReplyHeader.size() &&
           std::equal(kReplyHeader.begin(), kReplyHeader.end(), bytes.begin());
}

bool IsFramedReply(std::span<const std::uint8_t> bytes) {
    const std::size_t n = bytes.size();
    return n >= 3 && bytes[0] == frame::kDle && bytes[1] == frame::kStx &&
           bytes[n - 2] == frame::kEtx && bytes[n - 3] == frame::kDle;
}

Packet ParseReply(std::span<const std::uint8_t> bytes) {
    Packet reply;
    const std::size_t n = bytes.size();
    if (IsFramedReply(bytes)) {
        reply.address = bytes[frame::kReplyAddressOffset];
        if (n > frame::kCodeOffset) reply.code = bytes[frame::kCodeOffset];
        if (n > frame::kLengthOffset) {
            // The payload ends before DLE ETX xor; LEN = 0 gives none, and
            // never past the input.
            const std::size_t end =
                std::min(frame::FrameBytes(bytes[frame::kLengthOffset]) - frame::kTrailerBytes, n);
            // LEN 4 gives 12 - 3 = 9, so payload bytes 6..8; LEN 0 gives 5, not past offset 6, so
            // no payload.
            if (end > frame::kPayloadOffset) {
                reply.payload.assign(bytes.begin() + frame::kPayloadOffset,
                                     bytes.begin() + static_cast<std::ptrdiff_t>(end));
            }
        }
        return reply;
    }

    // Fewer than 4 bytes leave the high bytes zero; 01 02 03 04 gives 0x04030201.
    for (std::size_t i = 0; i < frame::kUnframedWordBytes && i < n; ++i) {
        reply.word |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    }
    if (n > frame::kUnframedWordBytes) {
        const std::size_t end = std::min(n, frame::kUnframedReplyBytes);
        reply.payload.assign(bytes.begin() + frame::kUnframedWordBytes,
                             bytes.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return reply;
}
