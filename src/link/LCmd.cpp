/*
 * Builds the payload bytes of each command kind; PayloadAt guards reads of reply payloads.
 */
#include "link/LCmd.h"

#include <stdexcept>

namespace {
constexpr std::uint8_t kUnitAddress = 1;
}  // namespace

std::uint8_t LCmd::PayloadAt(std::size_t i) const {
    if (i >= payload.size()) throw std::out_of_range("vector");
    return payload[i];
}

CM_QRV_CMD::CM_QRV_CMD(std::uint8_t unitAddress, std::uint8_t commandCode)
    : LCmd(unitAddress, commandCode) {}

CM_QRV_CMD::CM_QRV_CMD(std::uint8_t unitAddress, std::uint8_t commandCode, int arg)
    : LCmd(unitAddress, commandCode) {
    // Only the low 8 bits survive: 0x1FF becomes 0xFF.
    payload.push_back(static_cast<std::uint8_t>(arg & 0xFF));
}

CM_QRV_CMD::CM_QRV_CMD(std::uint8_t unitAddress, std::uint8_t commandCode, int arg0, int arg1,
                       int arg2, int arg3)
    : LCmd(unitAddress, commandCode) {
    for (int arg : {arg0, arg1, arg2, arg3})
        payload.push_back(static_cast<std::uint8_t>(arg & 0xFF));
}

CM_QRV_DSP_BYTE_PROG::CM_QRV_DSP_BYTE_PROG(std::int32_t blockIndex,
                                           std::span<const std::uint8_t> image, std::uint32_t key)
    : LCmd(kUnitAddress, kCode) {
    // Example: a 100-byte image allows blocks 0..2, since block 3 would need bytes up to 128.
    if (blockIndex < 0 || (static_cast<std::size_t>(blockIndex) + 1) * kBlockBytes > image.size()) {
        throw std::out_of_range("DSP block outside the image");
    }
    payload.reserve(kPayloadBytes);
    // Block index 3 gives the bytes 0x00 0x03 and starts at image byte 96.
    payload.push_back(static_cast<std::uint8_t>((blockIndex >> 8) & 0xFF));
    payload.push_back(static_cast<std::uint8_t>(blockIndex & 0xFF));
    const std::size_t start = static_cast<std::size_t>(blockIndex) * kBlockBytes;
    for (std::size_t i = 0; i < kBlockBytes; ++i) {
        // Key byte i % 4, counted from the least significant end: with key 0x11223344, bytes 0, 4,
        // 8 and so on are XORed with 0x44, and bytes 1, 5 and so on with 0x33.
        const auto keyByte = static_cast<std::uint8_t>((key >> (8 * (i % 4))) & 0xFF);
        payload.push_back(static_cast<std::uint8_t>(image[start + i] ^ keyByte));
    }
}

CM_QRV_PROGRAM_DATA::CM_QRV_PROGRAM_DATA(const std::uint8_t* bytes, std::size_t count)
    : LCmd(0, 0) {
    payload.assign(bytes, bytes + count);
}

CM_QRV_IAP_RESET::CM_QRV_IAP_RESET(std::uint8_t commandCode) : LCmd(kUnitAddress, commandCode) {}
