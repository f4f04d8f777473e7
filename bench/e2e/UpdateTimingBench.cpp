// Times whole simulated updates of the real program (kestra-updater
// --simulate --headless) and sets them against the sum of the delays the
// protocol itself imposes. Prints, per run, each segment of the update, and
// for the gated boot steps where the time beyond the gates goes.
//
//   e2e_update_bench [--runs N] [--program PATH] [--steps FILE]
//
// --steps writes one line per gated boot step and run: run, step, the time
// past its gate and the hand-over to the next block, in ms.
#include "ProtocolBudget.h"
#include "StallProbe.h"
#include "TimedChildRun.h"
#include "UpdateTimeline.h"

#include "sim/UnitScenarios.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Ms = ProtocolBudget::Ms;

// Takes its own copy to sort. The index is q·(n−1) rounded to the nearest value: with 11 values
// and q = 0.9 that is 9.5, truncated to 9, the tenth smallest. q = 1 gives the maximum. Empty
// input gives 0.
double Quantile(std::vector<Ms> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
    return values[at].count();
}

double Sum(const std::vector<Ms>& values) {
    double sum = 0;
    for (Ms v : values) sum += v.count();
    return sum;
}

void PrintSpread(const char* what, const std::vector<Ms>& values) {
    std::printf("  %-44s median %6.2f  p90 %6.2f  p99 %6.2f  max %7.2f  sum %8.1f ms\n", what,
                Quantile(values, 0.5), Quantile(values, 0.9), Quantile(values, 0.99),
                Quantile(values, 1.0), Sum(values));
}

// Returns 0 for a zero or negative whole instead of dividing by it.
double Percent(double part, double whole) { return whole > 0 ? 100.0 * part / whole : 0; }

// The run's report; returns the overhead in percent, or a negative value.
double Report(int run, const TimedChildResult& result, const ProtocolBudget& budget,
              const StallProbe& probe, std::FILE* steps) {
    std::printf("\nrun %d: exit code %d, whole program %.1f ms\n", run, result.exitCode,
                std::chrono::duration<double, std::milli>(result.wall).count());
    // A run that did not exit with 0 is not read. Its error, such as "timed out", follows a colon.
    if (result.exitCode != 0) {
        std::printf("  the update did not end in \" Program OK !! \"%s%s\n",
                    result.error.empty() ? "" : ": ", result.error.c_str());
        return -1;
    }
    const UpdateTimeline t = ReadTimeline(result, budget);
    if (!t.error.empty()) {
        std::printf("  cannot read the run: %s\n", t.error.c_str());
        return -1;
    }
    std::printf("  %-32s %11s %11s %10s   %s\n", "segment", "protocol ms", "measured ms",
                "extra ms", "protocol figure");
    // t.segments has the same order as budget.segments, so entries with the same index match.
    for (std::size_t i = 0; i < budget.segments.size(); ++i) {
        const auto& s = budget.segments[i];
        std::printf("  %-32s %11.1f %11.1f %10.1f   %s\n", s.name.c_str(), s.protocol.count(),
                    t.segments[i].count(), (t.segments[i] - s.protocol).count(), s.how.c_str());
    }
    // Overhead is the measured time beyond the protocol's share of it. For example, 10000 ms of
    // protocol and 10500 ms measured gives 5.00 %.
    const double protocol = budget.Total().count();
    const double measured = t.total.count();
    std::printf("  %-32s %11.1f %11.1f %10.1f   overhead %.2f %%\n", "Start -> \" Program OK !! \"",
                protocol, measured, measured - protocol, Percent(measured - protocol, protocol));

    std::printf("  gated boot steps (%zu), from the traffic log:\n", t.gateExcess.size());
    PrintSpread("block written -> reply let through, past gate", t.gateExcess);
    PrintSpread("reply let through -> next block written", t.handOver);
    // Each line holds run, step index, time past the gate and hand-over, in ms to three decimals.
    for (std::size_t i = 0; steps != nullptr && i < t.gateExcess.size(); ++i) {
        std::fprintf(steps, "%d %zu %.3f %.3f\n", run, i, t.gateExcess[i].count(),
                     t.handOver[i].count());
    }
    // Uses the same 5 ms threshold as StallProbe's stalls, so the two counts can be set side by
    // side.
    std::vector<Ms> late;
    for (Ms e : t.gateExcess) {
        if (e > Ms(5)) late.push_back(e);
    }
    std::printf(
        "  steps more than 5 ms past their gate: %zu, together %.1f ms; stale replies "
        "dropped: %d\n",
        late.size(), Sum(late), t.staleRepliesDropped);
    std::printf(
        "  the machine itself, meanwhile: %d stalls of a sleeping probe thread over 5 ms, "
        "%.1f ms lost\n",
        probe.Stalls(), probe.Lost().count());
    return Percent(measured - protocol, protocol);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 1;
    // KESTRA_UPDATER is a compile-time definition giving the default program path.
    std::string program = KESTRA_UPDATER;
    std::string stepsFile;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Each flag needs a following value. A flag at the end or an unknown argument prints the
        // usage and exits with 2. A non-numeric or non-positive run count becomes 1.
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--program" && i + 1 < argc) {
            program = argv[++i];
        } else if (arg == "--steps" && i + 1 < argc) {
            stepsFile = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--runs N] [--program PATH] [--steps FILE]\n", argv[0]);
            return 2;
        }
    }

    // The unit the program simulates by default, and the pair it is given.
    UnitOptions unit;
    std::string error;
    if (!ApplyScenario("healthy", &unit, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const ProtocolBudget budget = MakeProtocolBudget(true, unit, &error);
    // A zero MCU length means MakeProtocolBudget returned before building anything, because
    // decoding failed.
    if (budget.mcuImageLength == 0) {
        std::fprintf(stderr, "the MCU image does not decode: %s\n", error.c_str());
        return 1;
    }
    std::printf(
        "whole simulated update, image B: MCU image %d bytes in %d data blocks, DSP image "
        "%d bytes in %d blocks\nprotocol's own delays: %.1f ms\n",
        budget.mcuImageLength, budget.mcuDataBlocks, budget.dspImageLength, budget.dspBlocks,
        budget.Total().count());

    std::FILE* steps = nullptr;
    if (!stepsFile.empty() && (steps = std::fopen(stepsFile.c_str(), "w")) == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", stepsFile.c_str());
        return 2;
    }
    std::vector<double> overheads;
    for (int run = 1; run <= runs; ++run) {
        // A fresh probe for each run, stopped as soon as the child has ended, so its figures cover
        // that run and little else.
        StallProbe probe;
        const TimedChildResult result = RunTimedChild(
            program, {"--simulate", "--headless", "--wait", "30"}, std::chrono::seconds(300));
        if (!result.ran) {
            std::fprintf(stderr, "cannot run %s: %s\n", program.c_str(), result.error.c_str());
            return 1;
        }
        // Stop joins the probe's thread, so Report reads finished figures.
        probe.Stop();
        const double overhead = Report(run, result, budget, probe, steps);
        if (overhead < -50) {
            if (steps != nullptr) std::fclose(steps);
            return 1;
        }
        overheads.push_back(overhead);
    }
    if (steps != nullptr) std::fclose(steps);
    // The median takes index size/2. With an even count that is the upper of the two middle
    // values; for example, four runs give the third smallest.
    std::sort(overheads.begin(), overheads.end());
    std::printf("\noverhead over the protocol's delays, median of %d run(s): %.2f %%\n", runs,
                overheads[overheads.size() / 2]);
    return 0;
}
