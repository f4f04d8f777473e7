/*
 * Times the two image fills that write into a fixed buffer: decoding one embedded MCU image within
 * kMcuDecodeCapacity, and building one DSP image. Each runs with argument 0 and 1 to pick image or
 * block A or B, and reports throughput as iterations times the length the last call wrote.
 */
#include "images/DspImageBuilder.h"
#include "images/McuImageDecoder.h"
#include "images/McuImageLayout.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>

namespace {

using Buffer = std::array<std::uint8_t, kImageBufferBytes>;

// Runs on the window's thread when an update starts: the whole decode of one
// embedded image, clearing of the capacity included.
void BM_DecodeMcuImage(benchmark::State& state) {
    const bool useImageB = state.range(0) != 0;
    // The buffer sits on the heap and is reused, so the loop times only its fill and never its
    // allocation.
    auto buffer = std::make_unique<Buffer>();
    std::int32_t imageLength = 0;
    for (auto _ : state) {
        const bool complete =
            DecodeMcuImage(useImageB, kMcuDecodeCapacity, *buffer, imageLength, {});
        if (!complete) state.SkipWithError("decode failed");
        // DoNotOptimize together with ClobberMemory makes the buffer's writes count as observed,
        // so the compiler cannot drop a fill whose result is otherwise unused.
        benchmark::DoNotOptimize(buffer->data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * imageLength);
}
BENCHMARK(BM_DecodeMcuImage)->ArgName("imageB")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_BuildDspImage(benchmark::State& state) {
    const bool useImageB = state.range(0) != 0;
    auto buffer = std::make_unique<Buffer>();
    std::int32_t imageLength = 0;
    for (auto _ : state) {
        BuildDspImage(useImageB, *buffer, imageLength);
        benchmark::DoNotOptimize(buffer->data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * imageLength);
}
BENCHMARK(BM_BuildDspImage)->ArgName("blockB")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
