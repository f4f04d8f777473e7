#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The byte vector of the link layer: payloads, frames, queued frames, replies.
using BSTM = std::vector<std::uint8_t>;

// One command packet, or one parsed reply.
//
// Packets live only within the call that sends them: they are turned into
// frame bytes at once (BuildFrame) and dropped. The kinds below differ only
// in how they are built.
class LCmd {
  public:
    LCmd() = default;
    LCmd(std::uint8_t unitAddress, std::uint8_t commandCode)
        : address(unitAddress), code(commandCode) {}
    virtual ~LCmd() = default;

    LCmd(const LCmd&) = default;
    LCmd& operator=(const LCmd&) = default;
    LCmd(LCmd&&) = default;
    LCmd& operator=(LCmd&&) = default;

    std::uint8_t Code() const { return code; }
    std::uint32_t Word() const { return word; }
    const BSTM& Payload() const { return payload; }
    std::size_t PayloadLength() const { return payload.size(); }

    // Bounds-tested read of payload byte i: a read at or past the end throws
    // std::out_of_range with the text "vector", so a short reply ends the
    // handler that reads it instead of reading whatever lies behind it.
    std::uint8_t PayloadAt(std::size_t i) const;

    std::uint8_t address = 0;
    std::uint8_t code = 0;
    std::uint32_t word = 0;  // bytes 0..3 of an unframed reply, little-endian
    BSTM payload;
};

// Plain commands with 0, 1 or 4 argument bytes; each argument keeps its low 8 bits.
class CM_QRV_CMD : public LCmd {
  public:
    CM_QRV_CMD(std::uint8_t unitAddress, std::uint8_t commandCode);
    CM_QRV_CMD(std::uint8_t unitAddress, std::uint8_t commandCode, int arg);
    CM_QRV_CMD(std::uint8_t unitAddress, std::uint8_t commandCode, int arg0, int arg1, int arg2,
               int arg3);
    ~CM_QRV_CMD() override = default;
};

// One 32-byte block of the DSP image, scrambled with key.
//
// Payload: the block index big-endian (2 bytes), then the 32 image bytes at
// 32 * blockIndex, each 4-byte group XORed with key least significant byte
// first. Throws std::out_of_range when the block does not lie inside image.
class CM_QRV_DSP_BYTE_PROG : public LCmd {
  public:
    static constexpr std::uint8_t kCode = 0x53;
    static constexpr std::size_t kBlockBytes = 32;
    static constexpr std::size_t kPayloadBytes = 2 + kBlockBytes;

    CM_QRV_DSP_BYTE_PROG(std::int32_t blockIndex, std::span<const std::uint8_t> image,
                         std::uint32_t key);
    ~CM_QRV_DSP_BYTE_PROG() override = default;
};

// A raw block of bytes sent as it is: the MCU boot-loader step blocks.
class CM_QRV_PROGRAM_DATA : public LCmd {
  public:
    CM_QRV_PROGRAM_DATA(const std::uint8_t* bytes, std::size_t count);
    ~CM_QRV_PROGRAM_DATA() override = default;
};

// The command that sends the unit into its boot loader (code 0x08).
class CM_QRV_IAP_RESET : public LCmd {
  public:
    explicit CM_QRV_IAP_RESET(std::uint8_t commandCode);
    ~CM_QRV_IAP_RESET() override = default;
};
