// The HID layer's costs over a virtual bus: one input report from the device
// to the data handler on the window's thread, one write from another thread,
// and one scan that finds nothing new.
#include "hid/HidDeviceManager.h"
#include "sim/bus/VirtualBusDevice.h"
#include "threading/WindowThreadHandOff.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// clang-format off
const std::vector<std::uint8_t> kUnitDescriptor = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,  // vendor page, usage 1, application
    0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,  // 0..255, 8 bits
    0x95, 0x40, 0x09, 0x01, 0x81, 0x02,        // 64 bytes in
    0x95, 0x40, 0x09, 0x01, 0x91, 0x02,        // 64 bytes out
    0xC0,
};
// clang-format on

template <typename Done>
bool PumpUntil(Done done, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return done();
}

// A bus with `count` unit-like devices and a controller that lists them.
struct Bench {
    explicit Bench(int count) {
        char pattern[] = "/tmp/kestra-hid-bench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir = pattern;
        VirtualDeviceIdentity identity;
        identity.vendor = 0x0168;
        identity.product = 0x0821;
        identity.reportDescriptor = kUnitDescriptor;
        for (int i = 0; i < count; ++i) {
            devices.push_back(std::make_unique<VirtualBusDevice>(dir, "unit" + std::to_string(i)));
            devices.back()->Attach(
                identity, [](const std::uint8_t*, std::size_t) {}, nullptr);
        }
        handOff = std::make_unique<WindowThreadHandOff>();
        controller = std::make_unique<HidDeviceManager>(
            *handOff, HidDeviceSource{HidDeviceSource::VirtualBus, dir});
        controller->OnDeviceChange = [this](QObject*) { ++changes; };
        controller->OnDeviceData = [this](HidDevice*, std::uint8_t, const void*, std::uint16_t) {
            ++delivered;
        };
        PumpUntil([&] { return changes > 0 && controller->DeviceList().size() == devices.size(); });
    }
    ~Bench() {
        if (held != nullptr) controller->CheckIn(held);
        controller.reset();
        devices.clear();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    // Checks out the first device and waits until its reader is served.
    bool Hold() {
        if (!controller->CheckOutByIndex(held, 0)) return false;
        const std::vector<std::uint8_t> marker(64, 0xEE);
        for (int attempt = 0; attempt < 100 && delivered == 0; ++attempt) {
            devices[0]->SendInputReport(marker.data(), marker.size());
            PumpUntil([&] { return delivered > 0; }, 50);
        }
        return delivered > 0;
    }

    std::string dir;
    std::vector<std::unique_ptr<VirtualBusDevice>> devices;
    std::unique_ptr<WindowThreadHandOff> handOff;
    std::unique_ptr<HidDeviceManager> controller;
    HidDevice* held = nullptr;
    int changes = 0;
    std::atomic<int> delivered{0};
};

// Device sends one report; the data handler has run on the window's thread.
void BM_InputReportToHandler(benchmark::State& state) {
    Bench bench(1);
    if (!bench.Hold()) {
        state.SkipWithError("the reader never received a report");
        return;
    }
    const std::vector<std::uint8_t> report(64, 0x10);
    for (auto _ : state) {
        const int before = bench.delivered;
        bench.devices[0]->SendInputReport(report.data(), report.size());
        if (!PumpUntil([&] { return bench.delivered > before; })) {
            state.SkipWithError("a report was lost");
            return;
        }
    }
}
BENCHMARK(BM_InputReportToHandler)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The link worker's write of one 65-byte output report.
void BM_WriteReport(benchmark::State& state) {
    Bench bench(1);
    if (!bench.Hold()) {
        state.SkipWithError("the device could not be held");
        return;
    }
    std::vector<std::uint8_t> report(65, 0);
    std::uint32_t written = 0;
    for (auto _ : state) {
        const HIDP_CAPS caps = bench.held->GetCaps();
        benchmark::DoNotOptimize(caps);
        if (!bench.held->WriteFile(report.data(), 65, written)) {
            state.SkipWithError("write failed");
            return;
        }
    }
}
BENCHMARK(BM_WriteReport)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A device-change notification that finds the same devices.
void BM_ScanWithoutChange(benchmark::State& state) {
    Bench bench(static_cast<int>(state.range(0)));
    for (auto _ : state) bench.controller->EventPipe(0);
    if (bench.changes != 1) state.SkipWithError("a scan without change reported one");
}
BENCHMARK(BM_ScanWithoutChange)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
