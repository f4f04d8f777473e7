// Reply reassembly over a sequence of reports, as the input handler cuts
// them: each input record is a step (a report, a silent period, or a frame
// of the other kind going out). A partial reply must never outlive the
// report after the one that started it, and every reply must be one the
// link's rules allow.
#include "link/ReplyAssembler.h"
#include "protocol/FrameCodec.h"
#include "protocol/InputReport.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> input(data, size);
    ReplyAssembler assembler;
    while (!input.empty()) {
        const std::uint8_t step = input[0];
        input = input.subspan(1);
        switch (step % 8) {
            case 0:
                assembler.DropPartial("silence");
                Require(assembler.PartialBytes() == 0);
                continue;
            case 1:
                assembler.SetMode(frame::kRaw);
                continue;
            case 2:
                assembler.SetMode(frame::kFramed);
                continue;
            default:
                break;
        }
        // A report: up to 64 bytes, cut the way the input handler cuts it.
        const std::size_t length = std::min<std::size_t>(step / 8 * 3, input.size());
        const auto raw = input.first(std::min(length, kInputReportDataBytes));
        input = input.subspan(length);
        const auto report = raw.first(ReportReplyBytes(raw));
        if (report.empty()) continue;  // the link takes no empty reports

        assembler.BeginReport(report);
        for (const std::uint8_t b : report) {
            if (!assembler.Add(b)) continue;
            const Bytes& reply = assembler.Reply();
            if (assembler.Mode() == frame::kRaw) {
                Require(reply.size() == frame::kUnframedReplyBytes);
            } else {
                Require(reply.size() > frame::kLengthOffset);
                Require(reply.size() == frame::FrameBytes(reply[frame::kLengthOffset]));
                Require(reply[0] == frame::kDle && reply[1] == frame::kStx);
            }
            assembler.Clear();
        }
        assembler.EndReport();
        // What survives a report began in it: never more than one report.
        Require(assembler.PartialBytes() <= report.size());
    }
    return 0;
}
