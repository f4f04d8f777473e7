/*
 * Builds the boot loader's reply skeleton for a step block and names step commands. The
 * little-endian helpers serve both the reply fields and the callers that read block fields.
 */
#include "sim/BootBlock.h"

using namespace bootblock;

std::uint32_t ReadLe32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void WriteLe32(std::uint8_t* bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Every byte counts as 0..255, so 64 bytes sum to at most 16320 and cannot overflow 32 bits.
std::uint32_t BlockByteSum(const BootReport& block) {
    std::uint32_t sum = 0;
    for (std::uint8_t b : block) sum += b;
    return sum;
}

BootReport BootReplyFor(const BootReport& block) {
    BootReport reply{};
    WriteLe32(reply.data(), BlockByteSum(block));
    // The sequence read from the received block is stored plus one; 0xFFFFFFFF wraps to 0.
    WriteLe32(reply.data() + kSequenceOffset, ReadLe32(block.data() + kSequenceOffset) + 1);
    return reply;
}

// Program Data is 0x00, so a zero command byte reads as Program Data, not as an unknown step.
const char* BootCommandName(std::uint8_t command) {
    switch (command) {
        case kConnect:
            return "Connect";
        case kSync:
            return "Sync";
        case kFirmwareVersion:
            return "Firmware Version";
        case kDeviceId:
            return "Device ID";
        case kConfigWords:
            return "Config Words";
        case kStartProgram:
            return "Start Program";
        case kProgramData:
            return "Program Data";
        case kReset:
            return "Reset";
        case kEraseAll:
            return "Erase All";
        default:
            return "unknown step";
    }
}
