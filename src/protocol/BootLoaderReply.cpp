/*
 * Reads the four little-endian 32-bit fields of a boot loader's 64-byte reply and refuses shorter
 * input.
 */
#include "protocol/BootLoaderReply.h"

namespace {
// Builds the word lowest byte first: bytes 01 02 03 04 give 0x04030201.
std::uint32_t WordAt(std::span<const std::uint8_t> bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
    }
    return value;
}
}  // namespace

Parsed<BootLoaderReply> ParseBootLoaderReply(std::span<const std::uint8_t> reply) {
    // This one check keeps every WordAt read, up to offset 15, in range.
    if (reply.size() < boot_reply::kBytes) {
        return Parsed<BootLoaderReply>::Refused("shorter than one report");
    }
    BootLoaderReply fields;
    fields.echo = WordAt(reply, boot_reply::kEcho);
    fields.sequence = WordAt(reply, boot_reply::kSequence);
    fields.firstWord = WordAt(reply, boot_reply::kFirstWord);
    fields.secondWord = WordAt(reply, boot_reply::kSecondWord);
    return fields;
}
