// How fast the virtual unit answers: the model alone, and a host round trip
// over the bus (what a simulated update spends per step on top of the gate
// delays).
#include "sim/ManualClock.h"
#include "sim/UnitCore.h"
#include "sim/VirtualUnit.h"

#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

// A port with no bus behind it: Join always succeeds and hands out instance 1, Leave does nothing,
// and each Send only bumps sent, so the benchmark measures the model without any I/O.
class NullPort : public UnitPort {
  public:
    bool Join(UnitMode, std::uint64_t* instance, std::string*) override {
        *instance = 1;
        return true;
    }
    void Leave() override {}
    void Send(const std::uint8_t*, std::size_t) override { ++sent; }
    std::size_t sent = 0;
};

// Builds a 65-byte output report: bytes 0 to 4 are zero, bytes 5 to 8 hold the sequence low byte
// first, and bytes 9 to 64 hold i * 5 cut to a byte. For sequence 5, bytes 5 to 8 are 05 00 00 00
// and byte 20 is 100.
std::vector<std::uint8_t> DataBlock(std::uint32_t sequence) {
    std::vector<std::uint8_t> r(65, 0);
    r[1] = 0x00;
    for (int i = 0; i < 4; ++i) r[5 + i] = static_cast<std::uint8_t>(sequence >> (8 * i));
    for (int i = 9; i < 65; ++i) r[i] = static_cast<std::uint8_t>(i * 5);
    return r;
}

// The model alone: one program-data block in, its reply out.
void BM_CoreProgramDataBlock(benchmark::State& state) {
    UnitOptions options;
    options.startMode = UnitMode::Update;
    options.timing.streamReplies = false;
    options.timing.dataProcessing = UnitClock::Duration::zero();
    ManualClock clock;
    NullPort port;
    UnitCore core(options, clock, port);
    core.PowerOn(nullptr);
    // Sequence numbers go 5, 7, 9 and so on, so each block carries a number not used before.
    std::uint32_t sequence = 5;
    for (auto _ : state) {
        const auto block = DataBlock(sequence);
        sequence += 2;
        core.OnOutputReport(block.data(), block.size());
        // The manual clock moves by one tick after each block, so time passes only when the loop
        // says so.
        clock.Advance(UnitClock::Duration(1));
    }
    benchmark::DoNotOptimize(port.sent);
}
BENCHMARK(BM_CoreProgramDataBlock);

// A host on a real bus socket: write a framed DSP block, read its reply.
void BM_BusDspBlockRoundTrip(benchmark::State& state) {
    // mkdtemp fills in the XXXXXX in place, so pattern then names the created directory that holds
    // the bus and that is removed at the end.
    char pattern[] = "/tmp/kestra-bench-XXXXXX";
    if (!::mkdtemp(pattern)) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    const std::string bus = std::string(pattern) + "/bus";
    UnitOptions options;
    options.timing.runReplyDelay = UnitClock::Duration::zero();
    VirtualUnit unit(options);
    std::string error;
    if (!unit.Attach(bus, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // SOCK_SEQPACKET keeps message edges, so one send carries one whole 65-byte report and one
    // recv returns one 64-byte reply.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = bus + "/kestra.sock";
    // path.size() + 1 copies the terminating NUL along with the path.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        state.SkipWithError("connect failed");
        return;
    }
    std::vector<std::uint8_t> report(65, 0);
    const std::uint8_t head[] = {0x10, 0x02, 0x00, 0x01, 35, 0x53, 0x00, 0x01};
    std::memcpy(report.data() + 1, head, sizeof head);
    report[1 + 40] = 0x10;
    report[1 + 41] = 0x03;
    std::uint8_t x = 0;
    // Byte 43 is the XOR of bytes 1 to 42, which covers the eight header bytes, the zeros between
    // and the two bytes set just above.
    for (int i = 1; i < 1 + 42; ++i) x ^= report[i];
    report[1 + 42] = x;
    std::uint8_t reply[64];
    for (auto _ : state) {
        if (::send(fd, report.data(), report.size(), 0) != 65 ||
            ::recv(fd, reply, sizeof reply, 0) != 64) {
            // The loop breaks instead of returning, so the socket is still closed, the unit
            // detached and the directory removed after a failed round trip.
            state.SkipWithError("round trip failed");
            break;
        }
    }
    ::close(fd);
    unit.Detach();
    std::filesystem::remove_all(pattern);
}
BENCHMARK(BM_BusDspBlockRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
