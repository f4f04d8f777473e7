// Feeds arbitrary bytes to the descriptor parser as a device would, and, when
// they parse, runs every query over reports of the declared lengths filled
// from the same bytes: nothing may read or write outside a buffer.
#include "hid/HidReportQueries.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Enough to visit the interesting caps without turning a descriptor of
// 65535 controls into a slow input.
constexpr std::size_t kMaxCapsVisited = 32;

// A range cap yields the top of its range and any other cap its single usage, so each visited cap
// gives exactly one usage to query.
template <class Caps>
std::uint16_t UsageOf(const Caps& caps) {
    return caps.IsRange ? caps.Range.UsageMax : caps.NotRange.Usage;
}

// Fills one report of the declared byte length for this type by cycling the seed (seed 01 02 03
// gives 01 02 03 01 02 ...). For each report in the layout it then runs the data, usage-list and
// value calls on that one buffer, so each call sees what the calls before it wrote.
void Exercise(const ParsedReportDescriptor& d, HidReportType type,
              std::span<const std::uint8_t> seed) {
    const HidReportLayout& layout = *d.Layout(type);
    std::vector<std::uint8_t> report(d.ReportByteLength(type));
    for (std::size_t i = 0; i < report.size(); ++i) {
        report[i] = seed.empty() ? 0 : seed[i % seed.size()];
    }
    std::array<HidData, 64> data{};
    std::array<HidUsageAndPage, 64> pages{};
    std::array<std::uint8_t, 256> buffer{};
    for (const HidReportLength& r : layout.reports) {
        // Byte 0 takes each report's ID in turn; a report of declared length zero has no byte 0,
        // and the calls then get an empty span.
        if (!report.empty()) report[0] = r.reportId;
        std::uint32_t length = 0;
        hidp::GetUsagesEx(type, 0, pages, length, &d, report);
        if (hidp::GetData(type, data, length, &d, report) == HIDP_STATUS_SUCCESS) {
            std::uint32_t written = 0;
            // Writes back only the first length entries, the ones GetData just filled.
            hidp::SetData(type, std::span(data).first(length), written, &d, report);
        }
        for (std::size_t i = 0; i < std::min(layout.buttonCaps.size(), kMaxCapsVisited); ++i) {
            const HidButtonCaps& caps = layout.buttonCaps[i].caps;
            const std::uint16_t usage[] = {UsageOf(caps)};
            hidp::SetUsages(type, caps.UsagePage, 0, usage, length, &d, report);
            std::array<std::uint16_t, 64> list{};
            hidp::GetUsages(type, caps.UsagePage, caps.LinkCollection, list, length, &d, report);
            hidp::UnsetUsages(type, caps.UsagePage, 0, usage, length, &d, report);
            hidp::MaxUsageListLength(type, caps.UsagePage, &d);
        }
        for (std::size_t i = 0; i < std::min(layout.valueCaps.size(), kMaxCapsVisited); ++i) {
            const HidValueCaps& caps = layout.valueCaps[i].caps;
            const std::uint16_t usage = UsageOf(caps);
            std::uint32_t raw = 0;
            std::int32_t scaled = 0;
            hidp::GetUsageValue(type, caps.UsagePage, 0, usage, raw, &d, report);
            // ~raw flips every bit of the value just read, and PhysicalMax + 1 lies one past the
            // declared physical range, so the setters also see values outside the range.
            hidp::SetUsageValue(type, caps.UsagePage, 0, usage, ~raw, &d, report);
            hidp::GetScaledUsageValue(type, caps.UsagePage, 0, usage, scaled, &d, report);
            hidp::SetScaledUsageValue(type, caps.UsagePage, 0, usage, scaled + 1, &d, report);
            hidp::SetScaledUsageValue(type, caps.UsagePage, 0, usage, caps.PhysicalMax + 1, &d,
                                      report);
            // The same 256-byte buffer serves the array read and then the array write.
            hidp::GetUsageValueArray(type, caps.UsagePage, 0, usage, buffer, &d, report);
            hidp::SetUsageValueArray(type, caps.UsagePage, 0, usage, buffer, &d, report);
        }
    }
    hidp::MaxDataListLength(type, &d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::span<const std::uint8_t> input(bytes, size);
    std::string error;
    const auto parsed = ParseReportDescriptor(input, &error);
    if (!parsed) {
        // A refused descriptor must come with a reason; an empty error traps at once, which the
        // fuzzer reports as a crash.
        if (error.empty()) __builtin_trap();  // a refusal always says why
        return 0;
    }
    // The same input bytes serve as the descriptor and as the seed for the reports of all three
    // types.
    for (auto type : {HidReportType::Input, HidReportType::Output, HidReportType::Feature}) {
        Exercise(*parsed, type, input);
    }
    return 0;
}
