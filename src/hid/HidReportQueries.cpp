/*
 * Reads and writes the buttons and values of HID reports against a parsed report descriptor,
 * returning HidStatus codes rather than throwing. Every call that takes a report first goes
 * through Prepare, which picks the layout for the report type and requires the span to be exactly
 * that type's report length. Byte 0 of a report is its report ID, and field bits start after it.
 * Each layout field points into buttonCaps or valueCaps through firstCaps and capsCount, and each
 * caps entry records its field and the element index of its first usage; ElementBit turns those
 * into bit positions. Setters stop at the first failing item and leave earlier changes in place.
 */
#include "hid/HidReportQueries.h"

#include <algorithm>
#include <optional>

namespace hidp {
namespace {

// ---- report bits --------------------------------------------------------

// Fields of the caller's report lie inside it: the parser checked every field
// against its report's length, and the report span was checked against the
// longest report of its kind. FieldInside restates that before each access so
// that a layout built some other way cannot lead past the buffer.
std::uint64_t ElementBit(const HidReportField& field, std::uint32_t element) {
    // Field bits start after the report ID byte. Example: bitOffset 4, bitSize 8, element 2 gives
    // 8 + 4 + 16 = 28, which is byte 3, bit 4. The 64-bit sum cannot wrap for any 16-bit or 32-bit
    // inputs.
    return 8 + std::uint64_t{field.bitOffset} + std::uint64_t{element} * field.bitSize;
}

bool FieldInside(const HidReportField& field, std::size_t reportBytes) {
    // Element reportCount is the bit just past the last element. Example: bitOffset 0, bitSize 8,
    // reportCount 3 needs 8 + 24 = 32 bits, so a 4-byte report passes and a 3-byte report fails.
    return ElementBit(field, field.reportCount) <= std::uint64_t{reportBytes} * 8;
}

bool ReadBit(std::span<const std::uint8_t> report, std::uint64_t bit) {
    // Bit 0 is the least significant bit of its byte, so report bit 10 is bit 2 of byte 1.
    return ((report[bit >> 3] >> (bit & 7)) & 1) != 0;
}

void WriteBit(std::span<std::uint8_t> report, std::uint64_t bit, bool on) {
    const auto mask = static_cast<std::uint8_t>(1u << (bit & 7));
    if (on) {
        report[bit >> 3] |= mask;
    } else {
        report[bit >> 3] &= static_cast<std::uint8_t>(~mask);
    }
}

// Up to 32 bits, least significant first.
std::uint32_t ReadBits(std::span<const std::uint8_t> report, std::uint64_t bit,
                       std::uint32_t count) {
    // Report bit (bit + i) becomes value bit i. A field read from bit 12 with count 4 therefore
    // takes bits 4 to 7 of byte 1 as a nibble whose low bit is first. Callers keep count at 32 or
    // below.
    std::uint32_t value = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (ReadBit(report, bit + i)) value |= 1u << i;
    }
    return value;
}

void WriteBits(std::span<std::uint8_t> report, std::uint64_t bit, std::uint32_t count,
               std::uint32_t value) {
    for (std::uint32_t i = 0; i < count; ++i) WriteBit(report, bit + i, ((value >> i) & 1) != 0);
}

std::uint8_t ReportIdOf(std::span<const std::uint8_t> report) {
    // An empty report reads as report ID 0. Prepare has already rejected any span whose length
    // differs from the layout's.
    return report.empty() ? 0 : report[0];
}

// ---- logical values -----------------------------------------------------

bool IsSigned(const HidReportField& field) { return field.logicalMin < 0; }

std::int64_t Logical(const HidReportField& field, std::uint32_t raw) {
    // Sign extension applies only when the field's logical minimum is negative. Example: bitSize
    // 8, raw 0xFF gives 255 - 256 = -1, while raw 0x7F stays 127. An unsigned field returns the
    // raw bits unchanged.
    if (IsSigned(field) && field.bitSize >= 1 && field.bitSize <= 32) {
        const std::uint32_t sign = 1u << (field.bitSize - 1);
        if ((raw & sign) != 0) return std::int64_t{raw} - (std::int64_t{1} << field.bitSize);
    }
    return raw;
}

bool Representable(const HidReportField& field, std::int64_t value) {
    // The field width is capped at 32 bits. Example: a 4-bit field holds -8 to 7 when signed and 0
    // to 15 when unsigned.
    const std::int64_t span = std::int64_t{1} << std::min<std::uint16_t>(field.bitSize, 32);
    if (IsSigned(field)) return value >= -(span / 2) && value < span / 2;
    return value >= 0 && value < span;
}

std::uint32_t Raw(const HidReportField& field, std::int64_t value) {
    // Keeps the low bits of the two's-complement value. Example: -1 in a 4-bit field becomes 0xF,
    // which Logical reads back as -1 for a signed field.
    const std::uint64_t mask = (std::uint64_t{1} << std::min<std::uint16_t>(field.bitSize, 32)) - 1;
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) & mask);
}

// ---- capabilities -------------------------------------------------------

template <class Caps>
std::uint32_t UsageCount(const Caps& caps) {
    // A range capability covers UsageMax - UsageMin + 1 usages; a single-usage capability counts
    // as one. Example: 0x30 to 0x35 gives 6.
    return caps.IsRange ? std::uint32_t{caps.Range.UsageMax} - caps.Range.UsageMin + 1 : 1;
}

template <class Caps>
std::uint16_t FirstUsage(const Caps& caps) {
    return caps.IsRange ? caps.Range.UsageMin : caps.NotRange.Usage;
}

template <class Caps>
std::uint16_t FirstDataIndex(const Caps& caps) {
    return caps.IsRange ? caps.Range.DataIndexMin : caps.NotRange.DataIndex;
}

template <class Caps>
bool HasUsage(const Caps& caps, std::uint16_t usage) {
    // The lower bound is tested first so that the subtraction is never negative. Example: first
    // usage 0x30 with 6 usages accepts 0x30 to 0x35.
    return usage >= FirstUsage(caps) &&
           static_cast<std::uint32_t>(usage - FirstUsage(caps)) < UsageCount(caps);
}

template <class Caps>
bool HasDataIndex(const Caps& caps, std::uint32_t index) {
    // Works like HasUsage but on data indices. A single-usage capability holds exactly one data
    // index.
    return index >= FirstDataIndex(caps) && index - FirstDataIndex(caps) < UsageCount(caps);
}

bool IsValueArray(const HidValueCaps& caps, const HidReportField& field) {
    // A value counts as an array when it is a single usage spread over several report elements, or
    // when one element is wider than the 32 bits GetUsageValue can return.
    return (!caps.IsRange && caps.ReportCount > 1) || field.bitSize > 32;
}

template <class Caps>
bool Matches(const Caps& caps, std::uint16_t usagePage, std::uint16_t linkCollection) {
    // The usage page must match exactly. Link collection 0 matches any collection.
    return caps.UsagePage == usagePage &&
           (linkCollection == 0 || caps.LinkCollection == linkCollection);
}

// The capability for a usage in the report with `reportId`. A usage that
// exists only in other reports gives INCOMPATIBLE_REPORT_ID.
template <class Entry>
HidStatus FindUsage(const std::vector<Entry>& list, std::uint16_t usagePage,
                    std::uint16_t linkCollection, std::uint16_t usage, std::uint8_t reportId,
                    const Entry*& found) {
    // The first capability that matches in the requested report wins. A match only in other report
    // IDs is recorded so the caller can tell a wrong report (INCOMPATIBLE_REPORT_ID) apart from an
    // unknown usage (USAGE_NOT_FOUND).
    bool elsewhere = false;
    for (const Entry& entry : list) {
        if (!Matches(entry.caps, usagePage, linkCollection) || !HasUsage(entry.caps, usage))
            continue;
        if (entry.caps.ReportID == reportId) {
            found = &entry;
            return HIDP_STATUS_SUCCESS;
        }
        elsewhere = true;
    }
    return elsewhere ? HIDP_STATUS_INCOMPATIBLE_REPORT_ID : HIDP_STATUS_USAGE_NOT_FOUND;
}

template <class Entry>
const Entry* FindDataIndex(const std::vector<Entry>& list, std::uint32_t index) {
    // Aliases are skipped, so only the primary capability of a control owns its data indices. The
    // first capability covering the index is returned.
    for (const Entry& entry : list) {
        if (!entry.caps.IsAlias && HasDataIndex(entry.caps, index)) return &entry;
    }
    return nullptr;
}

// The element of a variable field that carries `usage` of `entry`.
template <class Entry>
std::uint32_t ElementOf(const Entry& entry, std::uint16_t usage) {
    // Example: entry.first 3 and first usage 0x30 put usage 0x32 at element 5 of the field.
    return entry.first + (usage - FirstUsage(entry.caps));
}

HidStatus Prepare(HidReportType type, const ParsedReportDescriptor* preparsed,
                  std::size_t reportBytes, const HidReportLayout*& layout) {
    // The checks run in this order, so a null descriptor, then an unknown report type, then a
    // wrong span length each give their own status. The layout pointer is set even when only the
    // length check fails.
    if (preparsed == nullptr) return HIDP_STATUS_INVALID_PREPARSED_DATA;
    layout = preparsed->Layout(type);
    if (layout == nullptr) return HIDP_STATUS_INVALID_REPORT_TYPE;
    if (reportBytes != preparsed->ReportByteLength(type)) {
        return HIDP_STATUS_INVALID_REPORT_LENGTH;
    }
    return HIDP_STATUS_SUCCESS;
}

// ---- array fields -------------------------------------------------------

// The element values an array field takes as indices into its usage list.
// Some devices write a Logical Maximum of 255 in one byte, which reads as -1;
// such a field is taken as open upwards so that its elements still select
// usages (its caps keep the value as written).
std::optional<std::uint32_t> ArrayIndex(const HidReportField& field, std::uint32_t raw) {
    // Example: logicalMin 1, logicalMax written as 255 in one byte (it reads as -1, so it is below
    // the minimum), raw 5. The value is 5, the upper check is skipped, and the index is 4,
    // accepted only if the field has more than 4 usages. Raw 0 is below the minimum and selects
    // nothing.
    const std::int64_t value = Logical(field, raw);
    if (value < field.logicalMin) return std::nullopt;
    if (field.logicalMax >= field.logicalMin && value > field.logicalMax) return std::nullopt;
    const auto index = static_cast<std::uint64_t>(value - field.logicalMin);
    if (index >= field.usageCount) return std::nullopt;
    return static_cast<std::uint32_t>(index);
}

// What one array element selects: the capability it falls in, plus the usage and data index at
// that position.
struct Selected {
    const HidButtonCaps* caps = nullptr;
    std::uint16_t usage = 0;
    std::uint16_t dataIndex = 0;
};

// What an array element selects; nothing for an index outside the list or for
// usage 0, which no page gives to a control.
std::optional<Selected> ArraySelection(const HidReportLayout& layout, const HidReportField& field,
                                       std::uint32_t raw) {
    const auto index = ArrayIndex(field, raw);
    if (!index) return std::nullopt;
    // Each caps entry of the field owns the list positions from entry.first up to entry.first plus
    // its usage count. Aliases share positions with their primary capability and are skipped, so
    // the primary capability decides the selection.
    for (std::uint32_t i = field.firstCaps; i < field.firstCaps + field.capsCount; ++i) {
        const HidButtonCapsEntry& entry = layout.buttonCaps[i];
        if (entry.caps.IsAlias || *index < entry.first ||
            *index - entry.first >= UsageCount(entry.caps)) {
            continue;
        }
        const std::uint32_t offset = *index - entry.first;
        const auto usage = static_cast<std::uint16_t>(FirstUsage(entry.caps) + offset);
        // A position whose usage works out to 0 counts as empty.
        if (usage == 0) return std::nullopt;
        return Selected{&entry.caps, usage,
                        static_cast<std::uint16_t>(FirstDataIndex(entry.caps) + offset)};
    }
    return std::nullopt;
}

// A raw value that selects nothing: 0 when it does, else one just outside the
// logical range.
std::optional<std::uint32_t> ArrayNullValue(const HidReportLayout& layout,
                                            const HidReportField& field) {
    // Candidates are tried in this order. Example: logicalMin 1, logicalMax 4 in 8 bits gives 0,
    // which is below the minimum and so selects nothing. With logicalMin 0, logicalMax 3 in 2 bits
    // and a nonzero usage at every position, 0 selects position 0, 4 does not fit in 2 bits, and
    // -1 is not representable unsigned, so there is no null value.
    for (std::int64_t candidate : {std::int64_t{0}, std::int64_t{field.logicalMax} + 1,
                                   std::int64_t{field.logicalMin} - 1}) {
        if (!Representable(field, candidate)) continue;
        const std::uint32_t raw = Raw(field, candidate);
        if (!ArraySelection(layout, field, raw)) return raw;
    }
    return std::nullopt;
}

// Puts list position `index` into the field unless it is already there.
HidStatus ArraySelect(const HidReportLayout& layout, const HidReportField& field,
                      std::uint32_t index, std::span<std::uint8_t> report) {
    // The raw value for list position index is logicalMin + index. Example: logicalMin 1, index 2
    // is written as 3.
    const std::int64_t value = std::int64_t{field.logicalMin} + index;
    if (!Representable(field, value)) return HIDP_STATUS_USAGE_NOT_FOUND;
    const std::uint32_t raw = Raw(field, value);
    // The written value must decode back to the same position. This rejects a position that is
    // beyond the usage list or that sign extension would turn into a different value.
    if (ArrayIndex(field, raw) != index) return HIDP_STATUS_USAGE_NOT_FOUND;
    std::optional<std::uint32_t> freeElement;
    // An element that already holds the position makes the call succeed without any write, so a
    // usage is never entered twice. Otherwise the first element that selects nothing is remembered
    // as the place to write.
    for (std::uint32_t e = 0; e < field.reportCount; ++e) {
        const std::uint32_t held = ReadBits(report, ElementBit(field, e), field.bitSize);
        if (ArrayIndex(field, held) == index) return HIDP_STATUS_SUCCESS;
        if (!freeElement && !ArraySelection(layout, field, held)) freeElement = e;
    }
    // Every element already selects some other usage, so there is no room for another pressed
    // usage.
    if (!freeElement) return HIDP_STATUS_BUFFER_TOO_SMALL;
    WriteBits(report, ElementBit(field, *freeElement), field.bitSize, raw);
    return HIDP_STATUS_SUCCESS;
}

// Clears every element holding list position `index`.
HidStatus ArrayClear(const HidReportLayout& layout, const HidReportField& field,
                     std::uint32_t index, std::span<std::uint8_t> report, bool& wasSelected) {
    wasSelected = false;
    // When no null value exists, the call returns at the first matching element before any write,
    // so the report is left unchanged.
    const auto null = ArrayNullValue(layout, field);
    for (std::uint32_t e = 0; e < field.reportCount; ++e) {
        const std::uint32_t held = ReadBits(report, ElementBit(field, e), field.bitSize);
        if (ArrayIndex(field, held) != index) continue;
        if (!null) return HIDP_STATUS_VALUE_OUT_OF_RANGE;
        WriteBits(report, ElementBit(field, e), field.bitSize, *null);
        wasSelected = true;
    }
    return HIDP_STATUS_SUCCESS;
}

// ---- buttons ------------------------------------------------------------

// Calls fn(caps, usage, dataIndex) for each button of the field that is on.
template <class Fn>
void ForEachPressed(const HidReportLayout& layout, const HidReportField& field,
                    std::span<const std::uint8_t> report, Fn&& fn) {
    // Each element is decoded on its own. If two elements hold the same position, fn is called
    // twice with the same usage.
    if (field.isArray) {
        for (std::uint32_t e = 0; e < field.reportCount; ++e) {
            const auto selected = ArraySelection(
                layout, field, ReadBits(report, ElementBit(field, e), field.bitSize));
            if (selected) fn(*selected->caps, selected->usage, selected->dataIndex);
        }
        return;
    }
    for (std::uint32_t i = field.firstCaps; i < field.firstCaps + field.capsCount; ++i) {
        const HidButtonCapsEntry& entry = layout.buttonCaps[i];
        if (entry.caps.IsAlias) continue;
        // In a range capability each usage has its own bit, starting at element entry.first.
        if (entry.caps.IsRange) {
            for (std::uint32_t k = 0; k < UsageCount(entry.caps); ++k) {
                if (ReadBit(report, ElementBit(field, entry.first + k))) {
                    fn(entry.caps, static_cast<std::uint16_t>(entry.caps.Range.UsageMin + k),
                       static_cast<std::uint16_t>(entry.caps.Range.DataIndexMin + k));
                }
            }
            continue;
        }
        // One usage over several bits is on when any of them is.
        for (std::uint32_t k = 0; k < entry.caps.ReportCount; ++k) {
            if (ReadBit(report, ElementBit(field, entry.first + k))) {
                fn(entry.caps, entry.caps.NotRange.Usage, entry.caps.NotRange.DataIndex);
                break;
            }
        }
    }
}

// The buttons of the report that pass `filter`, gathered by `emit`.
template <class Filter, class Emit>
HidStatus CollectPressed(const HidReportLayout& layout, std::span<const std::uint8_t> report,
                         Filter&& filter, Emit&& emit) {
    const std::uint8_t reportId = ReportIdOf(report);
    // The first pass only decides the status. If no capability passes the filter the result is
    // USAGE_NOT_FOUND; if matches exist only under other report IDs it is INCOMPATIBLE_REPORT_ID.
    // A report with matching buttons but none pressed still succeeds with an empty list.
    bool anywhere = false;
    bool inReport = false;
    for (const HidButtonCapsEntry& entry : layout.buttonCaps) {
        if (!filter(entry.caps)) continue;
        anywhere = true;
        inReport = inReport || entry.caps.ReportID == reportId;
    }
    if (!anywhere) return HIDP_STATUS_USAGE_NOT_FOUND;
    if (!inReport) return HIDP_STATUS_INCOMPATIBLE_REPORT_ID;
    // Only button fields of the report's own ID are walked, in layout order, which is the order
    // the results come out.
    for (const HidReportField& field : layout.fields) {
        if (!field.isButton || field.reportId != reportId) continue;
        if (!FieldInside(field, report.size())) return HIDP_STATUS_INTERNAL_ERROR;
        ForEachPressed(layout, field, report,
                       [&](const HidButtonCaps& caps, std::uint16_t usage, std::uint16_t) {
                           // The filter is applied again here because one field can mix
                           // capabilities of different pages or collections.
                           if (filter(caps)) emit(caps, usage);
                       });
    }
    return HIDP_STATUS_SUCCESS;
}

// Copies what fits of `found` and reports BUFFER_TOO_SMALL with the full
// count when it does not all fit.
template <class T>
HidStatus Deliver(const std::vector<T>& found, std::span<T> out, std::uint32_t& length) {
    // The length returned is the full count even when fewer fit. Example: 5 found with room for 3
    // copies 3, sets length to 5 and returns BUFFER_TOO_SMALL.
    const std::size_t n = std::min(found.size(), out.size());
    std::copy_n(found.begin(), n, out.begin());
    length = static_cast<std::uint32_t>(found.size());
    return found.size() > out.size() ? HIDP_STATUS_BUFFER_TOO_SMALL : HIDP_STATUS_SUCCESS;
}

HidStatus SetButton(const HidReportLayout& layout, const HidButtonCapsEntry& entry,
                    std::uint32_t offset, bool on, bool mustBeOn, std::span<std::uint8_t> report) {
    // offset is the usage's position within its capability. For an array field, entry.first +
    // offset is the list position written into an element; for a variable field it is the element
    // whose bit is changed.
    const HidReportField& field = layout.fields[entry.field];
    if (!FieldInside(field, report.size())) return HIDP_STATUS_INTERNAL_ERROR;
    if (field.isArray) {
        const std::uint32_t index = entry.first + offset;
        if (on) return ArraySelect(layout, field, index, report);
        bool wasSelected = false;
        const HidStatus status = ArrayClear(layout, field, index, report, wasSelected);
        if (status != HIDP_STATUS_SUCCESS) return status;
        return wasSelected || !mustBeOn ? HIDP_STATUS_SUCCESS : HIDP_STATUS_BUTTON_NOT_PRESSED;
    }
    if (entry.caps.IsRange) {
        const std::uint64_t bit = ElementBit(field, entry.first + offset);
        // Unsetting a button that is already off, when it must be on, fails without writing
        // anything.
        if (!on && mustBeOn && !ReadBit(report, bit)) return HIDP_STATUS_BUTTON_NOT_PRESSED;
        WriteBit(report, bit, on);
        return HIDP_STATUS_SUCCESS;
    }
    // One usage over several bits: on sets the first, off clears them all.
    if (on) {
        WriteBit(report, ElementBit(field, entry.first), true);
        return HIDP_STATUS_SUCCESS;
    }
    // Every bit is cleared whether or not it was on. The BUTTON_NOT_PRESSED result therefore means
    // nothing changed, because all the bits were already off.
    bool wasOn = false;
    for (std::uint32_t k = 0; k < entry.caps.ReportCount; ++k) {
        const std::uint64_t bit = ElementBit(field, entry.first + k);
        wasOn = wasOn || ReadBit(report, bit);
        WriteBit(report, bit, false);
    }
    return wasOn || !mustBeOn ? HIDP_STATUS_SUCCESS : HIDP_STATUS_BUTTON_NOT_PRESSED;
}

HidStatus SetOrUnsetUsages(HidReportType type, std::uint16_t usagePage,
                           std::uint16_t linkCollection, std::span<const std::uint16_t> usages,
                           std::uint32_t& length, const ParsedReportDescriptor* preparsed,
                           std::span<std::uint8_t> report, bool on) {
    const HidReportLayout* layout = nullptr;
    HidStatus status = Prepare(type, preparsed, report.size(), layout);
    if (status != HIDP_STATUS_SUCCESS) return status;
    const std::uint8_t reportId = ReportIdOf(report);
    for (std::size_t i = 0; i < usages.size(); ++i) {
        // Usage 0 in the caller's list is skipped and does not count as a failure.
        if (usages[i] == 0) continue;
        const HidButtonCapsEntry* entry = nullptr;
        status =
            FindUsage(layout->buttonCaps, usagePage, linkCollection, usages[i], reportId, entry);
        if (status == HIDP_STATUS_SUCCESS) {
            // Set never requires a prior state. Unset passes mustBeOn = true, so unsetting a
            // button that is not pressed fails with BUTTON_NOT_PRESSED.
            status =
                SetButton(*layout, *entry, usages[i] - FirstUsage(entry->caps), on, !on, report);
        }
        if (status != HIDP_STATUS_SUCCESS) {
            // length is the number of usages handled before the failure. Changes made for those
            // usages stay in the report.
            length = static_cast<std::uint32_t>(i);
            return status;
        }
    }
    length = static_cast<std::uint32_t>(usages.size());
    return HIDP_STATUS_SUCCESS;
}

// ---- values -------------------------------------------------------------

// The value capability for a usage and its field; IS_VALUE_ARRAY when it is
// one (or wider than one 32-bit value) and `wantArray` is false, and
// NOT_VALUE_ARRAY the other way round.
HidStatus FindValue(HidReportType type, std::uint16_t usagePage, std::uint16_t linkCollection,
                    std::uint16_t usage, const ParsedReportDescriptor* preparsed,
                    std::size_t reportBytes, std::uint8_t reportId, bool wantArray,
                    const HidValueCapsEntry*& entry, const HidReportField*& field) {
    const HidReportLayout* layout = nullptr;
    HidStatus status = Prepare(type, preparsed, reportBytes, layout);
    if (status != HIDP_STATUS_SUCCESS) return status;
    status = FindUsage(layout->valueCaps, usagePage, linkCollection, usage, reportId, entry);
    if (status != HIDP_STATUS_SUCCESS) return status;
    field = &layout->fields[entry->field];
    if (!FieldInside(*field, reportBytes)) return HIDP_STATUS_INTERNAL_ERROR;
    // A range capability whose elements are wider than 32 bits counts neither as a value array nor
    // as a plain value, so both the array and the single-value calls refuse it.
    const bool isArray = IsValueArray(entry->caps, *field) && !entry->caps.IsRange;
    if (wantArray && !isArray) return HIDP_STATUS_NOT_VALUE_ARRAY;
    if (!wantArray && IsValueArray(entry->caps, *field)) return HIDP_STATUS_IS_VALUE_ARRAY;
    return HIDP_STATUS_SUCCESS;
}

HidStatus CheckScaling(const HidValueCaps& caps) {
    // Both ranges must be strictly increasing. Equal bounds are refused, which also keeps the
    // scaling divisions below from dividing by zero.
    if (caps.LogicalMin >= caps.LogicalMax || caps.PhysicalMin >= caps.PhysicalMax) {
        return HIDP_STATUS_BAD_LOG_PHY_VALUES;
    }
    return HIDP_STATUS_SUCCESS;
}

template <class Caps, class Entry>
HidStatus CopyCaps(HidReportType type, std::uint16_t usagePage, std::uint16_t linkCollection,
                   std::uint16_t usage, std::span<Caps> out, std::uint16_t& length,
                   const ParsedReportDescriptor* preparsed,
                   const std::vector<Entry> HidReportLayout::*list) {
    // Zero for the page, collection or usage means any. This differs from Matches, where the page
    // must be equal. No report is involved, so no length check is made.
    if (preparsed == nullptr) return HIDP_STATUS_INVALID_PREPARSED_DATA;
    const HidReportLayout* layout = preparsed->Layout(type);
    if (layout == nullptr) return HIDP_STATUS_INVALID_REPORT_TYPE;
    std::size_t matched = 0;
    std::size_t copied = 0;
    for (const Entry& entry : layout->*list) {
        if (usagePage != 0 && entry.caps.UsagePage != usagePage) continue;
        if (linkCollection != 0 && entry.caps.LinkCollection != linkCollection) continue;
        if (usage != 0 && !HasUsage(entry.caps, usage)) continue;
        ++matched;
        if (copied < out.size()) out[copied++] = entry.caps;
    }
    // Unlike Deliver, length is the number copied, not the number matched. A result of
    // USAGE_NOT_FOUND leaves length at 0.
    length = static_cast<std::uint16_t>(copied);
    if (matched == 0) return HIDP_STATUS_USAGE_NOT_FOUND;
    return matched > copied ? HIDP_STATUS_BUFFER_TOO_SMALL : HIDP_STATUS_SUCCESS;
}

}  // namespace

HidStatus GetCaps(const ParsedReportDescriptor* preparsed, HidReportCaps& caps) {
    if (preparsed == nullptr) return HIDP_STATUS_INVALID_PREPARSED_DATA;
    // Returns the capabilities stored in the parsed descriptor as they are.
    caps = preparsed->caps;
    return HIDP_STATUS_SUCCESS;
}

HidStatus GetLinkCollectionNodes(std::span<HidLinkCollectionNode> nodes, std::uint32_t& length,
                                 const ParsedReportDescriptor* preparsed) {
    if (preparsed == nullptr) return HIDP_STATUS_INVALID_PREPARSED_DATA;
    const auto& all = preparsed->linkCollectionNodes;
    // length is set to the full node count even when the buffer is too small. In that case nothing
    // is copied, unlike the partial copy that Deliver makes.
    length = static_cast<std::uint32_t>(all.size());
    if (nodes.size() < all.size()) return HIDP_STATUS_BUFFER_TOO_SMALL;
    std::copy(all.begin(), all.end(), nodes.begin());
    return HIDP_STATUS_SUCCESS;
}

HidStatus GetSpecificButtonCaps(HidReportType type, std::uint16_t usagePage,
                                std::uint16_t linkCollection, std::uint16_t usage,
                                std::span<HidButtonCaps> caps, std::uint16_t& length,
                                const ParsedReportDescriptor* preparsed) {
    return CopyCaps(type, usagePage, linkCollection, usage, caps, length, preparsed,
                    &HidReportLayout::buttonCaps);
}

HidStatus GetSpecificValueCaps(HidReportType type, std::uint16_t usagePage,
                               std::uint16_t linkCollection, std::uint16_t usage,
                               std::span<HidValueCaps> caps, std::uint16_t& length,
                               const ParsedReportDescriptor* preparsed) {
    return CopyCaps(type, usagePage, linkCollection, usage, caps, length, preparsed,
                    &HidReportLayout::valueCaps);
}

HidStatus GetButtonCaps(HidReportType type, std::span<HidButtonCaps> caps, std::uint16_t& length,
                        const ParsedReportDescriptor* preparsed) {
    // The zero arguments act as wildcards in CopyCaps, so every capability of the type is
    // returned.
    return GetSpecificButtonCaps(type, 0, 0, 0, caps, length, preparsed);
}

HidStatus GetValueCaps(HidReportType type, std::span<HidValueCaps> caps, std::uint16_t& length,
                       const ParsedReportDescriptor* preparsed) {
    return GetSpecificValueCaps(type, 0, 0, 0, caps, length, preparsed);
}

HidStatus GetUsages(HidReportType type, std::uint16_t usagePage, std::uint16_t linkCollection,
                    std::span<std::uint16_t> usages, std::uint32_t& length,
                    const ParsedReportDescriptor* preparsed, std::span<const std::uint8_t> report) {
    const HidReportLayout* layout = nullptr;
    HidStatus status = Prepare(type, preparsed, report.size(), layout);
    if (status != HIDP_STATUS_SUCCESS) return status;
    std::vector<std::uint16_t> found;
    // The usage page has to match exactly here; 0 is not a wildcard.
    status = CollectPressed(
        *layout, report,
        [&](const HidButtonCaps& caps) { return Matches(caps, usagePage, linkCollection); },
        [&](const HidButtonCaps&, std::uint16_t usage) { found.push_back(usage); });
    if (status != HIDP_STATUS_SUCCESS) return status;
    return Deliver(found, usages, length);
}

HidStatus GetUsagesEx(HidReportType type, std::uint16_t linkCollection,
                      std::span<HidUsageAndPage> usages, std::uint32_t& length,
                      const ParsedReportDescriptor* preparsed,
                      std::span<const std::uint8_t> report) {
    const HidReportLayout* layout = nullptr;
    HidStatus status = Prepare(type, preparsed, report.size(), layout);
    if (status != HIDP_STATUS_SUCCESS) return status;
    std::vector<HidUsageAndPage> found;
    // Every usage page passes; the page of each pressed button is taken from its own capability.
    status = CollectPressed(
        *layout, report,
        [&](const HidButtonCaps& caps) {
            return linkCollection == 0 || caps.LinkCollection == linkCollection;
        },
        [&](const HidButtonCaps& caps, std::uint16_t usage) {
            found.push_back({usage, caps.UsagePage});
        });
    if (status != HIDP_STATUS_SUCCESS) return status;
    return Deliver(found, usages, length);
}

HidStatus SetUsages(HidReportType type, std::uint16_t usagePage, std::uint16_t linkCollection,
                    std::span<const std::uint16_t> usages, std::uint32_t& length,
                    const ParsedReportDescriptor* preparsed, std::span<std::uint8_t> report) {
    return SetOrUnsetUsages(type, usagePage, linkCollection, usages, length, preparsed, report,
                            true);
}

HidStatus UnsetUsages(HidReportType type, std::uint16_t usagePage, std::uint16_t linkCollection,
                      std::span<const std::uint16_t> usages, std::uint32_t& length,
                      const ParsedReportDescriptor* preparsed, std::span<std::uint8_t> report) {
    return SetOrUnsetUsages(type, usagePage, linkCollection, usages, length, preparsed, report,
                            false);
}

std::uint32_t MaxUsageListLength(HidReportType type, std::uint16_t usagePage,
                                 const ParsedReportDescriptor* preparsed) {
    const HidReportLayout* layout = preparsed != nullptr ? preparsed->Layout(type) : nullptr;
    if (layout == nullptr) return 0;
    // Null preparsed data, or a type without a layout, gives 0 rather than a status. usagePage 0
    // counts every page here.
    std::uint32_t total = 0;
    for (const HidReportField& field : layout->fields) {
        if (!field.isButton) continue;
        std::uint32_t usages = 0;
        // Example: an array field whose capabilities cover 101 usages but which holds 6 elements
        // adds 6, since at most 6 usages can be reported at once.
        for (std::uint32_t i = field.firstCaps; i < field.firstCaps + field.capsCount; ++i) {
            const HidButtonCaps& caps = layout->buttonCaps[i].caps;
            if (caps.IsAlias || (usagePage != 0 && caps.UsagePage != usagePage)) continue;
            usages += UsageCount(caps);
        }
        // An array field reports at most one usage per element.
        total += field.isArray ? std::min<std::uint32_t>(usages, field.reportCount) : usages;
    }
    return total;
}

HidStatus GetData(HidReportType type, std::span<HidData> data, std::uint32_t& length,
                  const ParsedReportDescriptor* preparsed, std::span<const std::uint8_t> report) {
    const HidReportLayout* layout = nullptr;
    const HidStatus status = Prepare(type, preparsed, report.size(), layout);
    if (status != HIDP_STATUS_SUCCESS) return status;
    const std::uint8_t reportId = ReportIdOf(report);
    // Unlike the button and value calls, a report ID that the layout does not define gives
    // REPORT_DOES_NOT_EXIST.
    const bool exists =
        std::any_of(layout->reports.begin(), layout->reports.end(),
                    [&](const HidReportLength& r) { return r.reportId == reportId; });
    if (!exists) return HIDP_STATUS_REPORT_DOES_NOT_EXIST;
    std::vector<HidData> found;
    for (const HidReportField& field : layout->fields) {
        if (field.reportId != reportId) continue;
        if (!FieldInside(field, report.size())) return HIDP_STATUS_INTERNAL_ERROR;
        if (field.isButton) {
            ForEachPressed(*layout, field, report,
                           [&](const HidButtonCaps&, std::uint16_t, std::uint16_t dataIndex) {
                               // A pressed button is reported with RawValue 1. Released buttons
                               // are left out.
                               found.push_back({dataIndex, 0, 1});
                           });
            continue;
        }
        for (std::uint32_t i = field.firstCaps; i < field.firstCaps + field.capsCount; ++i) {
            const HidValueCapsEntry& entry = layout->valueCaps[i];
            // Value arrays and aliases are skipped. Each remaining usage reports its raw bits with
            // no sign extension, so -1 in 8 bits comes back as 255.
            if (entry.caps.IsAlias || IsValueArray(entry.caps, field)) continue;
            for (std::uint32_t k = 0; k < UsageCount(entry.caps); ++k) {
                found.push_back(
                    {static_cast<std::uint16_t>(FirstDataIndex(entry.caps) + k), 0,
                     ReadBits(report, ElementBit(field, entry.first + k), field.bitSize)});
            }
        }
    }
    return Deliver(found, data, length);
}

HidStatus SetData(HidReportType type, std::span<const HidData> data, std::uint32_t& length,
                  const ParsedReportDescriptor* preparsed, std::span<std::uint8_t> report) {
    const HidReportLayout* layout = nullptr;
    HidStatus status = Prepare(type, preparsed, report.size(), layout);
    if (status != HIDP_STATUS_SUCCESS) return status;
    const std::uint8_t reportId = ReportIdOf(report);
    for (std::size_t i = 0; i < data.size(); ++i) {
        const HidData& item = data[i];
        status = HIDP_STATUS_DATA_INDEX_NOT_FOUND;
        if (const auto* button = FindDataIndex(layout->buttonCaps, item.DataIndex)) {
            // Button capabilities are searched before value capabilities. A data index found among
            // the buttons but in another report gives INCOMPATIBLE_REPORT_ID without a look at the
            // values. Only the low byte of RawValue decides the state, so 0x100 releases the
            // button. Releasing a button that is not pressed is not an error.
            status =
                button->caps.ReportID != reportId
                    ? HIDP_STATUS_INCOMPATIBLE_REPORT_ID
                    : SetButton(*layout, *button, item.DataIndex - FirstDataIndex(button->caps),
                                (item.RawValue & 0xFF) != 0, false, report);
        } else if (const auto* value = FindDataIndex(layout->valueCaps, item.DataIndex)) {
            // firstCaps of a value field indexes valueCaps, and that of a button field indexes
            // buttonCaps.
            const HidReportField& field = layout->fields[value->field];
            if (value->caps.ReportID != reportId) {
                status = HIDP_STATUS_INCOMPATIBLE_REPORT_ID;
            } else if (IsValueArray(value->caps, field)) {
                status = HIDP_STATUS_IS_VALUE_ARRAY;
            } else if (!FieldInside(field, report.size())) {
                status = HIDP_STATUS_INTERNAL_ERROR;
            } else {
                const std::uint32_t element =
                    value->first + (item.DataIndex - FirstDataIndex(value->caps));
                // Only the low bitSize bits of RawValue are written, with no range check. Example:
                // 0x1FF into an 8-bit field writes 0xFF.
                WriteBits(report, ElementBit(field, element), field.bitSize, item.RawValue);
                status = HIDP_STATUS_SUCCESS;
            }
        }
        if (status != HIDP_STATUS_SUCCESS) {
            length = static_cast<std::uint32_t>(i);
            return status;
        }
    }
    length = static_cast<std::uint32_t>(data.size());
    return HIDP_STATUS_SUCCESS;
}

std::uint32_t MaxDataListLength(HidReportType type, const ParsedReportDescriptor* preparsed) {
    const HidReportLayout* layout = preparsed != nullptr ? preparsed->Layout(type) : nullptr;
    if (layout == nullptr) return 0;
    // Counts the entries GetData can return. Value arrays are left out, just as GetData skips
    // them. Array fields are capped at their element count.
    std::uint32_t total = 0;
    for (const HidReportField& field : layout->fields) {
        std::uint32_t entries = 0;
        for (std::uint32_t i = field.firstCaps; i < field.firstCaps + field.capsCount; ++i) {
            if (field.isButton) {
                const HidButtonCaps& caps = layout->buttonCaps[i].caps;
                if (!caps.IsAlias) entries += UsageCount(caps);
            } else {
                const HidValueCaps& caps = layout->valueCaps[i].caps;
                if (!caps.IsAlias && !IsValueArray(caps, field)) entries += UsageCount(caps);
            }
        }
        total += field.isArray ? std::min<std::uint32_t>(entries, field.reportCount) : entries;
    }
    return total;
}

HidStatus GetUsageValue(HidReportType type, std::uint16_t usagePage, std::uint16_t linkCollection,
                        std::uint16_t usage, std::uint32_t& value,
                        const ParsedReportDescriptor* preparsed,
                        std::span<const std::uint8_t> report) {
    const HidValueCapsEntry* entry = nullptr;
    const HidReportField* field = nullptr;
    const HidStatus status = FindValue(type, usagePage, linkCollection, usage, preparsed,
                                       report.size(), ReportIdOf(report), false, entry, field);
    if (status != HIDP_STATUS_SUCCESS) return status;
    // Returns the raw, unsigned bits. A signed field is not sign extended; GetScaledUsageValue
    // does that.
    value = ReadBits(report, ElementBit(*field, ElementOf(*entry, usage)), field->bitSize);
    return HIDP_STATUS_SUCCESS;
}

HidStatus SetUsageValue(HidReportType type, std::uint16_t usagePage, std::uint16_t linkCollection,
                        std::uint16_t usage, std::uint32_t value,
                        const ParsedReportDescriptor* preparsed, std::span<std::uint8_t> report) {
    const HidValueCapsEntry* entry = nullptr;
    const HidReportField* field = nullptr;
    const HidStatus status = FindValue(type, usagePage, linkCollection, usage, preparsed,
                                       report.size(), ReportIdOf(report), false, entry, field);
    if (status != HIDP_STATUS_SUCCESS) return status;
    // Writes the low bitSize bits of value with no logical-range check.
    WriteBits(report, ElementBit(*field, ElementOf(*entry, usage)), field->bitSize, value);
    return HIDP_STATUS_SUCCESS;
}

HidStatus GetScaledUsageValue(HidReportType type, std::uint16_t usagePage,
                              std::uint16_t linkCollection, std::uint16_t usage,
                              std::int32_t& value, const ParsedReportDescriptor* preparsed,
                              std::span<const std::uint8_t> report) {
    const HidValueCapsEntry* entry = nullptr;
    const HidReportField* field = nullptr;
    HidStatus status = FindValue(type, usagePage, linkCollection, usage, preparsed, report.size(),
                                 ReportIdOf(report), false, entry, field);
    if (status != HIDP_STATUS_SUCCESS) return status;
    const HidValueCaps& caps = entry->caps;
    status = CheckScaling(caps);
    if (status != HIDP_STATUS_SUCCESS) return status;
    // The value is sign extended first, so the range check compares signed logical values.
    const std::int64_t logical = Logical(
        *field, ReadBits(report, ElementBit(*field, ElementOf(*entry, usage)), field->bitSize));
    if (logical < caps.LogicalMin || logical > caps.LogicalMax) {
        // A value outside the logical range reads as NULL only when the capability declares a null
        // state.
        return caps.HasNull ? HIDP_STATUS_NULL : HIDP_STATUS_VALUE_OUT_OF_RANGE;
    }
    // Both factors are below 2^32, so the product fits 64 unsigned bits.
    const std::uint64_t scaled =
        static_cast<std::uint64_t>(logical - caps.LogicalMin) *
        static_cast<std::uint64_t>(std::int64_t{caps.PhysicalMax} - caps.PhysicalMin) /
        static_cast<std::uint64_t>(std::int64_t{caps.LogicalMax} - caps.LogicalMin);
    // The division truncates. Example: logical 0 to 255 mapped onto physical 0 to 1000, raw 128
    // gives 128 * 1000 / 255 = 501.
    value = static_cast<std::int32_t>(static_cast<std::int64_t>(scaled) + caps.PhysicalMin);
    return HIDP_STATUS_SUCCESS;
}

HidStatus SetScaledUsageValue(HidReportType type, std::uint16_t usagePage,
                              std::uint16_t linkCollection, std::uint16_t usage, std::int32_t value,
                              const ParsedReportDescriptor* preparsed,
                              std::span<std::uint8_t> report) {
    const HidValueCapsEntry* entry = nullptr;
    const HidReportField* field = nullptr;
    HidStatus status = FindValue(type, usagePage, linkCollection, usage, preparsed, report.size(),
                                 ReportIdOf(report), false, entry, field);
    if (status != HIDP_STATUS_SUCCESS) return status;
    const HidValueCaps& caps = entry->caps;
    status = CheckScaling(caps);
    if (status != HIDP_STATUS_SUCCESS) return status;
    const std::uint64_t bit = ElementBit(*field, ElementOf(*entry, usage));
    if (value < caps.PhysicalMin || value > caps.PhysicalMax) {
        if (!caps.HasNull) return HIDP_STATUS_VALUE_OUT_OF_RANGE;
        // With a null state, the first candidate that lies outside the logical range and fits the
        // field is written, and the call returns HIDP_STATUS_NULL. Example: logical 0 to 100 in 8
        // bits writes 101. Logical 0 to 255 in 8 bits has no such value (256 and -1 do not fit, 0
        // is in range), which gives VALUE_OUT_OF_RANGE.
        for (std::int64_t candidate : {std::int64_t{caps.LogicalMax} + 1,
                                       std::int64_t{caps.LogicalMin} - 1, std::int64_t{0}}) {
            if ((candidate < caps.LogicalMin || candidate > caps.LogicalMax) &&
                Representable(*field, candidate)) {
                WriteBits(report, bit, field->bitSize, Raw(*field, candidate));
                return HIDP_STATUS_NULL;
            }
        }
        return HIDP_STATUS_VALUE_OUT_OF_RANGE;
    }
    // This is the inverse mapping and it also truncates. Example: physical 501 with physical 0 to
    // 1000 and logical 0 to 255 gives 501 * 255 / 1000 = 127.
    const std::uint64_t logical =
        static_cast<std::uint64_t>(std::int64_t{value} - caps.PhysicalMin) *
        static_cast<std::uint64_t>(std::int64_t{caps.LogicalMax} - caps.LogicalMin) /
        static_cast<std::uint64_t>(std::int64_t{caps.PhysicalMax} - caps.PhysicalMin);
    const std::int64_t result = static_cast<std::int64_t>(logical) + caps.LogicalMin;
    // The logical range can be wider than the field, so the result must still fit in bitSize bits.
    if (!Representable(*field, result)) return HIDP_STATUS_VALUE_OUT_OF_RANGE;
    WriteBits(report, bit, field->bitSize, Raw(*field, result));
    return HIDP_STATUS_SUCCESS;
}

HidStatus GetUsageValueArray(HidReportType type, std::uint16_t usagePage,
                             std::uint16_t linkCollection, std::uint16_t usage,
                             std::span<std::uint8_t> buffer,
                             const ParsedReportDescriptor* preparsed,
                             std::span<const std::uint8_t> report) {
    const HidValueCapsEntry* entry = nullptr;
    const HidReportField* field = nullptr;
    const HidStatus status = FindValue(type, usagePage, linkCollection, usage, preparsed,
                                       report.size(), ReportIdOf(report), true, entry, field);
    if (status != HIDP_STATUS_SUCCESS) return status;
    // The size comes from the capability's own ReportCount, starting at its first element.
    // Example: 3 elements of 12 bits is 36 bits, which needs a buffer of at least 5 bytes.
    const std::uint64_t bits = std::uint64_t{field->bitSize} * entry->caps.ReportCount;
    if (std::uint64_t{buffer.size()} * 8 < bits) return HIDP_STATUS_BUFFER_TOO_SMALL;
    const std::uint64_t start = ElementBit(*field, entry->first);
    // Only the ceil(bits / 8) bytes that receive data are cleared. Later buffer bytes are left
    // untouched. Buffer bit i takes report bit start + i, so the first element lands in the low
    // bits of byte 0.
    std::fill_n(buffer.begin(), (bits + 7) / 8, std::uint8_t{0});
    for (std::uint64_t i = 0; i < bits; ++i) {
        if (ReadBit(report, start + i)) WriteBit(buffer, i, true);
    }
    return HIDP_STATUS_SUCCESS;
}

HidStatus SetUsageValueArray(HidReportType type, std::uint16_t usagePage,
                             std::uint16_t linkCollection, std::uint16_t usage,
                             std::span<const std::uint8_t> buffer,
                             const ParsedReportDescriptor* preparsed,
                             std::span<std::uint8_t> report) {
    const HidValueCapsEntry* entry = nullptr;
    const HidReportField* field = nullptr;
    const HidStatus status = FindValue(type, usagePage, linkCollection, usage, preparsed,
                                       report.size(), ReportIdOf(report), true, entry, field);
    if (status != HIDP_STATUS_SUCCESS) return status;
    const std::uint64_t bits = std::uint64_t{field->bitSize} * entry->caps.ReportCount;
    if (std::uint64_t{buffer.size()} * 8 < bits) return HIDP_STATUS_BUFFER_TOO_SMALL;
    const std::uint64_t start = ElementBit(*field, entry->first);
    // Every bit of the array is written, zeros included, and bits outside it are untouched. Only
    // the first ceil(bits / 8) bytes of the buffer are read.
    for (std::uint64_t i = 0; i < bits; ++i) WriteBit(report, start + i, ReadBit(buffer, i));
    return HIDP_STATUS_SUCCESS;
}

}  // namespace hidp
