#pragma once

// The unit's own frame codec, written apart from the updater's: it is the test oracle.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The framed commands of the unit's normal firmware, seen from the unit:
//   host -> unit: 10 02 | 00 address | LEN code payload | 10 03 | xor
//   unit -> host: 10 02 | address 00 | LEN code payload | 10 03 | xor
// LEN = payload length + 1; the whole frame is LEN + 8 bytes, and the xor
// covers every byte before it. One frame travels in one 64-byte report,
// followed by padding.
namespace runframe {
inline constexpr std::uint8_t kDle = 0x10;
inline constexpr std::uint8_t kStx = 0x02;
inline constexpr std::uint8_t kEtx = 0x03;
inline constexpr std::size_t kLengthOffset = 4;
inline constexpr std::size_t kCodeOffset = 5;
inline constexpr std::size_t kPayloadOffset = 6;
inline constexpr std::size_t kEnvelopeBytes = 8;
inline constexpr std::size_t kReportBytes = 64;
// The longest payload whose frame still fits one report.
inline constexpr std::size_t kMaxPayloadBytes = kReportBytes - kEnvelopeBytes - 1;
inline constexpr std::uint8_t kUnitAddress = 0x01;
}  // namespace runframe

struct RunCommand {
    std::uint8_t address = 0;
    std::uint8_t code = 0;
    std::vector<std::uint8_t> payload;
};

// Reads one framed command from the start of a report. Returns false and
// says why when the bytes are not a whole, well-formed frame.
bool ParseRunCommand(const std::uint8_t* report, std::size_t size, RunCommand* command,
                     std::string* why);

// The reply frame the unit sends for code and payload (at most
// kMaxPayloadBytes), unpadded.
std::vector<std::uint8_t> BuildRunReply(std::uint8_t code,
                                        const std::vector<std::uint8_t>& payload);
