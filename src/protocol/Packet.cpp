/*
 * Builds the command packets the workflow sends: plain commands, scrambled DSP image blocks, raw
 * boot-loader steps and the boot-loader entry command, plus the bounds-tested payload read.
 */
#include "protocol/Packet.h"

#include <stdexcept>

namespace {
constexpr std::uint8_t kUnitAddress = 1;
}  // namespace

std::uint8_t Packet::PayloadAt(std::size_t i) const {
    if (i >= payload.size()) throw std::out_of_range("vector");
    return payload[i];
}

Packet MakeCommand(std::uint8_t unitAddress, std::uint8_t commandCode) {
    return Packet(unitAddress, commandCode);
}

Packet MakeCommand(std::uint8_t unitAddress, std::uint8_t commandCode, int arg) {
    Packet packet(unitAddress, commandCode);
    // Only the low byte is kept: 300 becomes 0x2C.
    packet.payload.push_back(static_cast<std::uint8_t>(arg & 0xFF));
    return packet;
}

Packet MakeCommand(std::uint8_t unitAddress, std::uint8_t commandCode, int arg0, int arg1, int arg2,
                   int arg3) {
    Packet packet(unitAddress, commandCode);
    for (int arg : {arg0, arg1, arg2, arg3})
        packet.payload.push_back(static_cast<std::uint8_t>(arg & 0xFF));
    return packet;
}

Packet MakeDspBlock(std::int32_t blockIndex, std::span<const std::uint8_t> image,
                    std::uint32_t key) {
    if (blockIndex < 0 ||
        (static_cast<std::size_t>(blockIndex) + 1) * kDspPacketImageBytes > image.size()) {
        throw std::out_of_range("DSP block outside the image");
    }
    Packet packet(kUnitAddress, kDspBlockCode);
    packet.payload.reserve(kDspBlockPayloadBytes);
    // Only the index's low 16 bits travel; block 258 gives 01 02.
    packet.payload.push_back(static_cast<std::uint8_t>((blockIndex >> 8) & 0xFF));
    packet.payload.push_back(static_cast<std::uint8_t>(blockIndex & 0xFF));
    const std::size_t start = static_cast<std::size_t>(blockIndex) * kDspPacketImageBytes;
    for (std::size_t i = 0; i < kDspPacketImageBytes; ++i) {
        // Image byte i takes key byte i mod 4, so bytes 0, 4, 8 and so on all use the key's low
        // byte.
        const auto keyByte = static_cast<std::uint8_t>((key >> (8 * (i % 4))) & 0xFF);
        packet.payload.push_back(static_cast<std::uint8_t>(image[start + i] ^ keyByte));
    }
    return packet;
}

Packet MakeBootStep(const std::uint8_t* bytes, std::size_t count) {
    // Address and code stay zero; sent in raw mode, only the payload goes out.
    Packet packet(0, 0);
    // bytes must point at count readable bytes; count 0 gives an empty payload.
    packet.payload.assign(bytes, bytes + count);
    return packet;
}

Packet MakeEnterBootLoader(std::uint8_t commandCode) { return Packet(kUnitAddress, commandCode); }
