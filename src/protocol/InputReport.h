#pragma once

#include "protocol/Packet.h"

#include <cstddef>
#include <cstdint>
#include <span>

// The unit's HID reports: 64 data bytes in, one output report of the
// device's own length out.
inline constexpr std::size_t kInputReportDataBytes = 64;
inline constexpr std::uint8_t kOutputReportId = 0;

// How many of an input report's data bytes the link collects. A report that
// starts with the unit's frame header carries one frame: the length its
// (unsigned) length byte announces, capped at the report's 64 bytes. Any
// other report is taken whole, up to 64 bytes.
std::size_t ReportReplyBytes(std::span<const std::uint8_t> report);

// The output report for one frame: report ID 0, then the frame cut at
// reportLength - 1 bytes, zero padding to reportLength. Empty when
// reportLength is 0.
Bytes BuildOutputReport(std::span<const std::uint8_t> frame, std::size_t reportLength);
