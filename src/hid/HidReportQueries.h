#pragma once

#include "hid/ReportDescriptor.h"

#include <cstdint>
#include <span>

// Status values of the HID parsing functions, as the platform publishes them.
using HidStatus = std::uint32_t;
inline constexpr HidStatus HIDP_STATUS_SUCCESS = 0x00110000;
inline constexpr HidStatus HIDP_STATUS_NULL = 0x80110001;
inline constexpr HidStatus HIDP_STATUS_INVALID_PREPARSED_DATA = 0xC0110001;
inline constexpr HidStatus HIDP_STATUS_INVALID_REPORT_TYPE = 0xC0110002;
inline constexpr HidStatus HIDP_STATUS_INVALID_REPORT_LENGTH = 0xC0110003;
inline constexpr HidStatus HIDP_STATUS_USAGE_NOT_FOUND = 0xC0110004;
inline constexpr HidStatus HIDP_STATUS_VALUE_OUT_OF_RANGE = 0xC0110005;
inline constexpr HidStatus HIDP_STATUS_BAD_LOG_PHY_VALUES = 0xC0110006;
inline constexpr HidStatus HIDP_STATUS_BUFFER_TOO_SMALL = 0xC0110007;
inline constexpr HidStatus HIDP_STATUS_INTERNAL_ERROR = 0xC0110008;
inline constexpr HidStatus HIDP_STATUS_I8042_TRANS_UNKNOWN = 0xC0110009;
inline constexpr HidStatus HIDP_STATUS_INCOMPATIBLE_REPORT_ID = 0xC011000A;
inline constexpr HidStatus HIDP_STATUS_NOT_VALUE_ARRAY = 0xC011000B;
inline constexpr HidStatus HIDP_STATUS_IS_VALUE_ARRAY = 0xC011000C;
inline constexpr HidStatus HIDP_STATUS_DATA_INDEX_NOT_FOUND = 0xC011000D;
inline constexpr HidStatus HIDP_STATUS_DATA_INDEX_OUT_OF_RANGE = 0xC011000E;
inline constexpr HidStatus HIDP_STATUS_BUTTON_NOT_PRESSED = 0xC011000F;
inline constexpr HidStatus HIDP_STATUS_REPORT_DOES_NOT_EXIST = 0xC0110010;
inline constexpr HidStatus HIDP_STATUS_NOT_IMPLEMENTED = 0xC0110020;

// The HID parsing functions (HidP_*), answered from a parsed report
// descriptor, which stands where the platform takes its preparsed data. They
// keep the platform's arguments, filters and statuses with these differences:
// lists and reports come as spans, whose sizes are the in-lengths, and the
// out-lengths are references. A report span holds the whole report, byte 0
// the report ID (0 for a device without numbered reports), and must be exactly
// as long as the caps give for its kind, else HIDP_STATUS_INVALID_REPORT_LENGTH.
// A usage page, link collection or usage of 0 in a search means "any", except
// the usage page of the usage and value functions, which must match.
// A null descriptor gives HIDP_STATUS_INVALID_PREPARSED_DATA (the Max...
// functions return 0); nothing is written then.
namespace hidp {

HidStatus GetCaps(const ParsedReportDescriptor* preparsed, HidReportCaps& caps);

// BUFFER_TOO_SMALL (with the needed count in `length`, nothing copied) when
// the span cannot take every node.
HidStatus GetLinkCollectionNodes(std::span<HidLinkCollectionNode> nodes, std::uint32_t& length,
                                 const ParsedReportDescriptor* preparsed);

// Copies the matching capabilities in descriptor order; `length` = how many
// were copied. USAGE_NOT_FOUND when none match, BUFFER_TOO_SMALL when more
// match than fit (the first ones are copied).
HidStatus GetSpecificButtonCaps(HidReportType type, std::uint16_t usagePage,
                                std::uint16_t linkCollection, std::uint16_t usage,
                                std::span<HidButtonCaps> caps, std::uint16_t& length,
                                const ParsedReportDescriptor* preparsed);
HidStatus GetSpecificValueCaps(HidReportType type, std::uint16_t usagePage,
                               std::uint16_t linkCollection, std::uint16_t usage,
                               std::span<HidValueCaps> caps, std::uint16_t& length,
                               const ParsedReportDescriptor* preparsed);
HidStatus GetButtonCaps(HidReportType type, std::span<HidButtonCaps> caps, std::uint16_t& length,
                        const ParsedReportDescriptor* preparsed);
HidStatus GetValueCaps(HidReportType type, std::span<HidValueCaps> caps, std::uint16_t& length,
                       const ParsedReportDescriptor* preparsed);

// The buttons that are on. BUFFER_TOO_SMALL sets `length` to the number
// needed and fills the span with the first ones. USAGE_NOT_FOUND when the
// page has no button of this kind at all, INCOMPATIBLE_REPORT_ID when it has
// some but none in the report with byte 0's ID.
HidStatus GetUsages(HidReportType type, std::uint16_t usagePage, std::uint16_t linkCollection,
                    std::span<std::uint16_t> usages, std::uint32_t& length,
                    const ParsedReportDescriptor* preparsed, std::span<const std::uint8_t> report);
HidStatus GetUsagesEx(HidReportType type, std::uint16_t linkCollection,
                      std::span<HidUsageAndPage> usages, std::uint32_t& length,
                      const ParsedReportDescriptor* preparsed,
                      std::span<const std::uint8_t> report);
// Turns buttons on (off). Usage 0 in the list is skipped. On an error,
// `length` is the position of the usage that failed and the usages before it
// stay done; on success it is the list's size. An array field without a free
// element gives BUFFER_TOO_SMALL; turning off a button that is not on gives
// BUTTON_NOT_PRESSED.
HidStatus SetUsages(HidReportType type, std::uint16_t usagePage, std::uint16_t linkCollection,
                    std::span<const std::uint16_t> usages, std::uint32_t& length,
                    const ParsedReportDescriptor* preparsed, std::span<std::uint8_t> report);
HidStatus UnsetUsages(HidReportType type, std::uint16_t usagePage, std::uint16_t linkCollection,
                      std::span<const std::uint16_t> usages, std::uint32_t& length,
                      const ParsedReportDescriptor* preparsed, std::span<std::uint8_t> report);
// The most usages GetUsages can return for the page (0: every page).
std::uint32_t MaxUsageListLength(HidReportType type, std::uint16_t usagePage,
                                 const ParsedReportDescriptor* preparsed);

// One entry per button that is on and per value of the report with byte 0's
// ID, by data index. Value arrays have no entry (read them with
// GetUsageValueArray). REPORT_DOES_NOT_EXIST when the kind has no report with
// that ID; BUFFER_TOO_SMALL as GetUsages.
HidStatus GetData(HidReportType type, std::span<HidData> data, std::uint32_t& length,
                  const ParsedReportDescriptor* preparsed, std::span<const std::uint8_t> report);
// Writes each entry: a button on or off by the low byte of RawValue, a value
// as RawValue. On an error `length` is the position of the failing entry.
HidStatus SetData(HidReportType type, std::span<const HidData> data, std::uint32_t& length,
                  const ParsedReportDescriptor* preparsed, std::span<std::uint8_t> report);
std::uint32_t MaxDataListLength(HidReportType type, const ParsedReportDescriptor* preparsed);

// One value. A value array (one usage over several elements) or a value wider
// than 32 bits gives IS_VALUE_ARRAY: use the array functions for it.
HidStatus GetUsageValue(HidReportType type, std::uint16_t usagePage, std::uint16_t linkCollection,
                        std::uint16_t usage, std::uint32_t& value,
                        const ParsedReportDescriptor* preparsed,
                        std::span<const std::uint8_t> report);
HidStatus SetUsageValue(HidReportType type, std::uint16_t usagePage, std::uint16_t linkCollection,
                        std::uint16_t usage, std::uint32_t value,
                        const ParsedReportDescriptor* preparsed, std::span<std::uint8_t> report);
// Physical = (logical - LogicalMin) * (PhysicalMax - PhysicalMin) /
// (LogicalMax - LogicalMin) + PhysicalMin. BAD_LOG_PHY_VALUES unless both
// ranges are proper (min < max). A logical value outside its range gives NULL
// when the field has a null state, else VALUE_OUT_OF_RANGE. Setting a physical
// value outside its range writes the null value and gives NULL when the field
// has a null state, else VALUE_OUT_OF_RANGE and leaves the report alone.
HidStatus GetScaledUsageValue(HidReportType type, std::uint16_t usagePage,
                              std::uint16_t linkCollection, std::uint16_t usage,
                              std::int32_t& value, const ParsedReportDescriptor* preparsed,
                              std::span<const std::uint8_t> report);
HidStatus SetScaledUsageValue(HidReportType type, std::uint16_t usagePage,
                              std::uint16_t linkCollection, std::uint16_t usage, std::int32_t value,
                              const ParsedReportDescriptor* preparsed,
                              std::span<std::uint8_t> report);
// All elements of a value array, packed as in the report (element 0 from bit 0
// of buffer byte 0). NOT_VALUE_ARRAY for a single value or a usage range;
// BUFFER_TOO_SMALL when the buffer is shorter than the elements' bits.
HidStatus GetUsageValueArray(HidReportType type, std::uint16_t usagePage,
                             std::uint16_t linkCollection, std::uint16_t usage,
                             std::span<std::uint8_t> buffer,
                             const ParsedReportDescriptor* preparsed,
                             std::span<const std::uint8_t> report);
HidStatus SetUsageValueArray(HidReportType type, std::uint16_t usagePage,
                             std::uint16_t linkCollection, std::uint16_t usage,
                             std::span<const std::uint8_t> buffer,
                             const ParsedReportDescriptor* preparsed,
                             std::span<std::uint8_t> report);

}  // namespace hidp
