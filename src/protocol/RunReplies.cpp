/*
 * Checks and unpacks the payloads of the unit type, description and parameter row replies; bad
 * input comes back as a refused Parsed carrying its reason.
 */
#include "protocol/RunReplies.h"

Parsed<std::uint8_t> ParseUnitType(std::span<const std::uint8_t> payload) {
    if (payload.size() <= kUnitTypeByte) return Parsed<std::uint8_t>::Refused("no unit type byte");
    return payload[kUnitTypeByte];
}

std::string ParseDescription(std::span<const std::uint8_t> payload) {
    return std::string(payload.begin(), payload.end());
}

Parsed<ParameterRow> ParseParameterRow(std::span<const std::uint8_t> payload, bool lastRow) {
    using namespace parameter_rows;
    if (payload.size() <= kRowIndexByte) return Parsed<ParameterRow>::Refused("no row index");
    ParameterRow row;
    row.index = payload[kRowIndexByte];
    // Row 10 lands at 500, and its 16 bytes end exactly at 516.
    row.blockOffset = row.index * kRowBytes;
    const std::size_t rowBytes = lastRow ? kLastRowBytes : kRowBytes;
    // Row 10 read as a full row would end at 550, past 516, and is refused.
    if (row.index > kLastRow || row.blockOffset + rowBytes > kBlockBytes) {
        return Parsed<ParameterRow>::Refused(kRowOutsideBlock);
    }
    // A payload needs 51 bytes for a full row, 17 for the last one.
    if (payload.size() < kRowDataByte + rowBytes) {
        return Parsed<ParameterRow>::Refused("row shorter than its length");
    }
    row.bytes = payload.subspan(kRowDataByte, rowBytes);
    return row;
}
