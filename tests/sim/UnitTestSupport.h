#pragma once

#include "sim/ManualClock.h"
#include "sim/UnitCore.h"
#include "sim/UnitPort.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace simtest {

using Bytes = std::vector<std::uint8_t>;

// The unit's port in a test: records what the unit sends and when it comes
// and goes.
class RecordingPort : public UnitPort {
  public:
    bool Join(UnitMode mode, std::uint64_t* instance, std::string* error) override;
    void Leave() override;
    void Send(const std::uint8_t* report, std::size_t size) override;

    bool onBus = false;
    UnitMode mode = UnitMode::Run;
    std::uint64_t lastInstance = 0;
    std::vector<std::string> events;  // "join run", "leave", ...
    std::vector<Bytes> sent;
    bool refuseJoin = false;
};

// A unit on a manual clock: reports in, time moved by hand.
struct UnitHarness {
    explicit UnitHarness(const UnitOptions& options);
    // The host writes one report: report ID 0, then the bytes, padded to 64.
    void Write(const Bytes& bytes);
    void Advance(std::chrono::microseconds span) { clock.Advance(span); }
    // What was sent since the last call.
    std::vector<Bytes> TakeSent();

    ManualClock clock;
    RecordingPort port;
    std::unique_ptr<UnitCore> core;
};

// A host's framed command: 10 02 00 01 LEN code payload 10 03 xor.
Bytes HostFrame(std::uint8_t code, const Bytes& payload = {});
// The 64 bytes of a step block with its command byte and a 32-bit sequence.
Bytes StepBlock(std::uint8_t command, std::uint32_t sequence);
std::uint32_t Le32(const Bytes& bytes, std::size_t offset);
void PutLe32(Bytes& bytes, std::size_t offset, std::uint32_t value);

}  // namespace simtest
