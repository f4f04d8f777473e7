/*
 * Tests use these helpers to drive a UnitCore without a real bus. RecordingPort stands in as the
 * unit's port: it logs each join and leave and keeps every report sent. UnitHarness owns a manual
 * clock, that port and the core, and powers the core on when it is built. The free functions build
 * host frames, step blocks and little-endian words. A test writes host bytes through the harness,
 * advances the clock, then collects what the core sent with TakeSent.
 */
#include "sim/UnitTestSupport.h"

namespace simtest {

// A refused join leaves onBus, mode and the counter as they were. Accepted joins number 1, 2, 3
// and so on, because lastInstance starts at 0 and is pre-incremented.
bool RecordingPort::Join(UnitMode m, std::uint64_t* instance, std::string* error) {
    if (refuseJoin) {
        *error = "refused by the test";
        return false;
    }
    onBus = true;
    mode = m;
    *instance = ++lastInstance;
    events.push_back(std::string("join ") + ModeName(m));
    return true;
}

void RecordingPort::Leave() {
    onBus = false;
    events.push_back("leave");
}

void RecordingPort::Send(const std::uint8_t* report, std::size_t size) {
    sent.emplace_back(report, report + size);
}

// The core is handed clock and port, which are declared before core and so are already built.
// PowerOn's error text is not looked at.
UnitHarness::UnitHarness(const UnitOptions& options)
    : core(std::make_unique<UnitCore>(options, clock, port)) {
    std::string error;
    core->PowerOn(&error);
}

void UnitHarness::Write(const Bytes& bytes) {
    // The report is 65 bytes: a zero report ID, then at most 64 data bytes. For example, 9 input
    // bytes give the ID, those 9 bytes, then 55 zeros, and anything past 64 bytes is cut off.
    Bytes report(65, 0);
    std::copy(bytes.begin(),
              bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(bytes.size(), 64)),
              report.begin() + 1);
    core->OnOutputReport(report.data(), report.size());
}

std::vector<Bytes> UnitHarness::TakeSent() {
    std::vector<Bytes> out;
    // The swap empties port.sent, so each call returns only what was sent since the previous call.
    out.swap(port.sent);
    return out;
}

Bytes HostFrame(std::uint8_t code, const Bytes& payload) {
    Bytes f;
    f.reserve(payload.size() + 9);
    for (std::uint8_t b :
         {std::uint8_t{0x10}, std::uint8_t{0x02}, std::uint8_t{0x00}, std::uint8_t{0x01},
          static_cast<std::uint8_t>(payload.size() + 1), code}) {
        f.push_back(b);
    }
    for (std::uint8_t b : payload) f.push_back(b);
    f.push_back(0x10);
    f.push_back(0x03);
    // The last byte is the XOR of every byte before it, the 10 03 trailer included. For code 0x10
    // with no payload this works out to 0x11.
    std::uint8_t x = 0;
    for (auto b : f) x ^= b;
    f.push_back(x);
    return f;
}

// The sequence goes into bytes 4 to 7 in little-endian order. Bytes 1 to 3 and 8 to 63 stay zero.
Bytes StepBlock(std::uint8_t command, std::uint32_t sequence) {
    Bytes b(64, 0);
    b[0] = command;
    PutLe32(b, 4, sequence);
    return b;
}

// Bytes 78 56 34 12 give 0x12345678. at() throws std::out_of_range if the offset is within 3 bytes
// of the end.
std::uint32_t Le32(const Bytes& bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes.at(offset)) |
           static_cast<std::uint32_t>(bytes.at(offset + 1)) << 8 |
           static_cast<std::uint32_t>(bytes.at(offset + 2)) << 16 |
           static_cast<std::uint32_t>(bytes.at(offset + 3)) << 24;
}

void PutLe32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
    // Byte i gets bits 8i to 8i+7 of value. at() throws if the vector is too short.
    for (int i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace simtest
