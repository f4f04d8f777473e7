#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The byte vector of the link layer: payloads, frames, queued frames, replies.
using Bytes = std::vector<std::uint8_t>;

// One command packet, or one parsed reply.
//
// Packets live only within the call that sends them: they are turned into
// frame bytes at once (BuildFrame) and dropped. The kinds below differ only
// in how they are built.
class Packet {
  public:
    Packet() = default;
    Packet(std::uint8_t unitAddress, std::uint8_t commandCode)
        : address(unitAddress), code(commandCode) {}
    ~Packet() = default;

    Packet(const Packet&) = default;
    Packet& operator=(const Packet&) = default;
    Packet(Packet&&) = default;
    Packet& operator=(Packet&&) = default;

    std::uint8_t Code() const { return code; }
    std::uint32_t Word() const { return word; }
    const Bytes& Payload() const { return payload; }
    std::size_t PayloadLength() const { return payload.size(); }

    // Bounds-tested read of payload byte i: a read at or past the end throws
    // std::out_of_range with the text "vector", so a short reply ends the
    // handler that reads it instead of reading whatever lies behind it.
    std::uint8_t PayloadAt(std::size_t i) const;

    std::uint8_t address = 0;
    std::uint8_t code = 0;
    std::uint32_t word = 0;  // bytes 0..3 of an unframed reply, little-endian
    Bytes payload;
};

// Plain commands with 0, 1 or 4 argument bytes; each argument keeps its low 8 bits.
Packet MakeCommand(std::uint8_t unitAddress, std::uint8_t commandCode);
Packet MakeCommand(std::uint8_t unitAddress, std::uint8_t commandCode, int arg);
Packet MakeCommand(std::uint8_t unitAddress, std::uint8_t commandCode, int arg0, int arg1, int arg2,
                   int arg3);

// The DSP image travels in blocks of this many bytes, under this command code.
inline constexpr std::uint8_t kDspBlockCode = 0x53;
inline constexpr std::size_t kDspPacketImageBytes = 32;
inline constexpr std::size_t kDspBlockPayloadBytes = 2 + kDspPacketImageBytes;

// One 32-byte block of the DSP image, scrambled with key.
//
// Payload: the block index big-endian (2 bytes), then the 32 image bytes at
// 32 * blockIndex, each 4-byte group XORed with key least significant byte
// first. Throws std::out_of_range when the block does not lie inside image.
Packet MakeDspBlock(std::int32_t blockIndex, std::span<const std::uint8_t> image,
                    std::uint32_t key);

// A raw block of bytes sent as it is: the MCU boot-loader step blocks.
Packet MakeBootStep(const std::uint8_t* bytes, std::size_t count);

// The command that sends the unit into its boot loader (code 0x08).
Packet MakeEnterBootLoader(std::uint8_t commandCode);
