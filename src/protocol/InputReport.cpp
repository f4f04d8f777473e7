/*
 * Sizes the HID reports the link exchanges: how much of an incoming report is one reply, and the
 * padded outgoing report that carries one frame.
 */
#include "protocol/InputReport.h"

#include "protocol/FrameCodec.h"

#include <algorithm>

std::size_t ReportReplyBytes(std::span<const std::uint8_t> report) {
    const std::size_t available = std::min(report.size(), kInputReportDataBytes);
    // The header and the length byte must both be in the report.
    if (available > frame::kLengthOffset && frame::StartsWithReplyHeader(report)) {
        // LEN 0x10 gives 24 bytes; LEN 0x80 gives 136, capped at 64.
        return std::min(frame::FrameBytes(report[frame::kLengthOffset]), available);
    }
    return available;
}

Bytes BuildOutputReport(std::span<const std::uint8_t> frame, std::size_t reportLength) {
    if (reportLength == 0) return {};
    Bytes report(reportLength, 0);
    report[0] = kOutputReportId;
    const std::size_t frameBytes = std::min(frame.size(), reportLength - 1);
    std::copy_n(frame.begin(), frameBytes, report.begin() + 1);
    return report;
}
