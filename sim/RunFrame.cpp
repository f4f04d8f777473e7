/*
 * Codes the unit's side of the run-mode frame. ParseRunCommand checks a host frame's start bytes,
 * length byte, end bytes and xor before it fills a RunCommand; BuildRunReply lays out a reply in
 * the unit-to-host order.
 */
#include "sim/RunFrame.h"

#include <cstdio>

using namespace runframe;

bool ParseRunCommand(const std::uint8_t* report, std::size_t size, RunCommand* command,
                     std::string* why) {
    auto reject = [why](std::string text) {
        *why = std::move(text);
        return false;
    };
    // Nine bytes is the shortest frame: LEN 1, with a code and no payload.
    if (size < kEnvelopeBytes + 1) return reject("too short for a frame");
    if (report[0] != kDle || report[1] != kStx) return reject("no 10 02 at the start");
    if (report[2] != 0x00) return reject("byte 2 is not 00");
    const std::size_t len = report[kLengthOffset];
    if (len == 0) return reject("length byte 0 leaves no room for a code");
    const std::size_t total = len + kEnvelopeBytes;
    if (total > size) return reject("length byte " + std::to_string(len) + " runs past the report");
    // For LEN 1, the end bytes sit at 6 and 7 and the xor at 8, which is total - 1.
    if (report[len + 5] != kDle || report[len + 6] != kEtx) {
        return reject("no 10 03 where the length byte puts the end");
    }
    std::uint8_t x = 0;
    // The xor covers bytes 0 to total - 2, the start bytes included.
    for (std::size_t i = 0; i < total - 1; ++i) x ^= report[i];
    if (x != report[total - 1]) {
        char text[64];
        std::snprintf(text, sizeof text, "checksum %02X, the bytes give %02X", report[total - 1],
                      x);
        return reject(text);
    }
    command->address = report[3];
    command->code = report[kCodeOffset];
    // LEN counts the code, so the payload is the LEN - 1 bytes from offset 6.
    command->payload.assign(report + kPayloadOffset, report + kPayloadOffset + (len - 1));
    return true;
}

std::vector<std::uint8_t> BuildRunReply(std::uint8_t code,
                                        const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> frame;
    frame.reserve(payload.size() + kEnvelopeBytes + 1);
    frame.push_back(kDle);
    frame.push_back(kStx);
    frame.push_back(kUnitAddress);
    frame.push_back(0x00);
    // LEN counts the code: a 3-byte payload gives LEN 4. The payload must stay within
    // kMaxPayloadBytes for LEN to hold.
    frame.push_back(static_cast<std::uint8_t>(payload.size() + 1));
    frame.push_back(code);
    frame.insert(frame.end(), payload.begin(), payload.end());
    frame.push_back(kDle);
    frame.push_back(kEtx);
    std::uint8_t x = 0;
    for (std::uint8_t b : frame) x ^= b;
    frame.push_back(x);
    return frame;
}
