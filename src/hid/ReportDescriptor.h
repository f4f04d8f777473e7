#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The capability records below have the field names, order and sizes of the
// HID query interface's records (HIDP_CAPS, HIDP_BUTTON_CAPS, HIDP_VALUE_CAPS,
// HIDP_LINK_COLLECTION_NODE, HIDP_DATA, USAGE_AND_PAGE), so that the device
// object hands them out in the one layout its callers know.

// Report kinds, numbered as the HID parsing functions number them. Any other
// value is an invalid report type.
enum class HidReportType : std::uint32_t { Input = 0, Output = 1, Feature = 2 };

inline constexpr std::size_t kHidReportTypeCount = 3;

// HIDP_CAPS.
struct HidReportCaps {
    std::uint16_t Usage = 0;
    std::uint16_t UsagePage = 0;
    std::uint16_t InputReportByteLength = 0;
    std::uint16_t OutputReportByteLength = 0;
    std::uint16_t FeatureReportByteLength = 0;
    std::uint16_t Reserved[17] = {};
    std::uint16_t NumberLinkCollectionNodes = 0;
    std::uint16_t NumberInputButtonCaps = 0;
    std::uint16_t NumberInputValueCaps = 0;
    std::uint16_t NumberInputDataIndices = 0;
    std::uint16_t NumberOutputButtonCaps = 0;
    std::uint16_t NumberOutputValueCaps = 0;
    std::uint16_t NumberOutputDataIndices = 0;
    std::uint16_t NumberFeatureButtonCaps = 0;
    std::uint16_t NumberFeatureValueCaps = 0;
    std::uint16_t NumberFeatureDataIndices = 0;
};
static_assert(sizeof(HidReportCaps) == 64);

// The two views of a capability's usage block. Both are eight 16-bit words,
// and the string and designator words lie at the same places in both. They
// stay trivial so that they can share a union; the caps records zero them.
struct HidCapsRange {
    std::uint16_t UsageMin;
    std::uint16_t UsageMax;
    std::uint16_t StringMin;
    std::uint16_t StringMax;
    std::uint16_t DesignatorMin;
    std::uint16_t DesignatorMax;
    std::uint16_t DataIndexMin;
    std::uint16_t DataIndexMax;
};
struct HidCapsNotRange {
    std::uint16_t Usage;
    std::uint16_t Reserved1;
    std::uint16_t StringIndex;
    std::uint16_t Reserved2;
    std::uint16_t DesignatorIndex;
    std::uint16_t Reserved3;
    std::uint16_t DataIndex;
    std::uint16_t Reserved4;
};

// HIDP_BUTTON_CAPS: a 1-bit variable field or an array field.
struct HidButtonCaps {
    std::uint16_t UsagePage = 0;
    std::uint8_t ReportID = 0;
    bool IsAlias = false;
    std::uint16_t BitField = 0;
    std::uint16_t LinkCollection = 0;
    std::uint16_t LinkUsage = 0;
    std::uint16_t LinkUsagePage = 0;
    bool IsRange = false;
    bool IsStringRange = false;
    bool IsDesignatorRange = false;
    bool IsAbsolute = false;
    std::uint16_t ReportCount = 0;
    std::uint16_t Reserved2 = 0;
    std::uint32_t Reserved[9] = {};
    union {
        HidCapsRange Range{};
        HidCapsNotRange NotRange;
    };
};
static_assert(sizeof(HidButtonCaps) == 72);

// HIDP_VALUE_CAPS: a variable field wider than one bit.
struct HidValueCaps {
    std::uint16_t UsagePage = 0;
    std::uint8_t ReportID = 0;
    bool IsAlias = false;
    std::uint16_t BitField = 0;
    std::uint16_t LinkCollection = 0;
    std::uint16_t LinkUsage = 0;
    std::uint16_t LinkUsagePage = 0;
    bool IsRange = false;
    bool IsStringRange = false;
    bool IsDesignatorRange = false;
    bool IsAbsolute = false;
    bool HasNull = false;
    std::uint8_t Reserved = 0;
    std::uint16_t BitSize = 0;
    std::uint16_t ReportCount = 0;
    std::uint16_t Reserved2[5] = {};
    std::uint32_t UnitsExp = 0;
    std::uint32_t Units = 0;
    std::int32_t LogicalMin = 0;
    std::int32_t LogicalMax = 0;
    std::int32_t PhysicalMin = 0;
    std::int32_t PhysicalMax = 0;
    union {
        HidCapsRange Range{};
        HidCapsNotRange NotRange;
    };
};
static_assert(sizeof(HidValueCaps) == 72);

// HIDP_LINK_COLLECTION_NODE. Node 0 is the first top-level collection.
struct HidLinkCollectionNode {
    std::uint16_t LinkUsage = 0;
    std::uint16_t LinkUsagePage = 0;
    std::uint16_t Parent = 0;
    std::uint16_t NumberOfChildren = 0;
    std::uint16_t NextSibling = 0;  // 0: none
    std::uint16_t FirstChild = 0;   // 0: none
    std::uint32_t CollectionType : 8 = 0;
    std::uint32_t IsAlias : 1 = 0;
    std::uint32_t Reserved : 23 = 0;
    void* UserContext = nullptr;
};

// HIDP_DATA. For a button the low byte of RawValue is the On flag (the two
// share their bytes), so 1 means pressed.
struct HidData {
    std::uint16_t DataIndex = 0;
    std::uint16_t Reserved = 0;
    std::uint32_t RawValue = 0;
};
static_assert(sizeof(HidData) == 8);

// USAGE_AND_PAGE.
struct HidUsageAndPage {
    std::uint16_t Usage = 0;
    std::uint16_t UsagePage = 0;
};

// One Input, Output or Feature item as it lies in its report. A report buffer
// holds the report ID in byte 0 and the data from byte 1, so element e of a
// field starts at bit 8 + bitOffset + e * bitSize of the buffer.
struct HidReportField {
    std::uint8_t reportId = 0;
    std::uint32_t bitOffset = 0;  // from the first data bit of the report
    std::uint16_t bitSize = 0;    // Report Size
    std::uint16_t reportCount = 0;
    std::uint16_t bitField = 0;  // the item's data: constant, variable, relative, null state, ...
    bool isButton = false;       // caps in the button list, else in the value list
    bool isArray = false;
    std::int32_t logicalMin = 0;
    std::int32_t logicalMax = 0;
    std::int32_t physicalMin = 0;
    std::int32_t physicalMax = 0;
    std::uint32_t unitExponent = 0;
    std::uint32_t unit = 0;
    std::uint16_t linkCollection = 0;
    std::uint32_t usageCount = 0;  // array: how many usages an element can select
    std::uint32_t firstCaps = 0;   // this field's caps, contiguous in its list
    std::uint32_t capsCount = 0;
};

// A capability with the place of its usages in its field. For a variable
// field, `first` is the first element the capability covers; for an array
// field, the position of its first usage in the field's list of usages (an
// element holding logicalMin + k selects usage k of that list).
template <class Caps>
struct HidCapsEntry {
    Caps caps;
    std::uint32_t field = 0;  // index into HidReportLayout::fields
    std::uint32_t first = 0;
};
using HidButtonCapsEntry = HidCapsEntry<HidButtonCaps>;
using HidValueCapsEntry = HidCapsEntry<HidValueCaps>;

struct HidReportLength {
    std::uint8_t reportId = 0;
    std::uint16_t byteLength = 0;  // with the report-ID byte
};

// Everything of one report kind.
struct HidReportLayout {
    std::vector<HidReportField> fields;
    std::vector<HidButtonCapsEntry> buttonCaps;
    std::vector<HidValueCapsEntry> valueCaps;
    std::vector<HidReportLength> reports;  // by ascending report ID
    std::uint32_t dataIndexCount = 0;
};

struct ParsedReportDescriptor {
    HidReportCaps caps;
    bool usesReportIds = false;
    std::vector<HidLinkCollectionNode> linkCollectionNodes;
    std::array<HidReportLayout, kHidReportTypeCount> layouts;

    // nullptr for a value that is no report kind.
    const HidReportLayout* Layout(HidReportType type) const;
    // The kind's byte length from the caps, 0 for a value that is no report kind.
    std::uint16_t ReportByteLength(HidReportType type) const;
};

// Parses a HID report descriptor (as HIDIOCGRDESC returns it) into the
// capabilities the HID parsing functions would report for it. The caps cover
// the whole descriptor: a hidraw node delivers the reports of every top-level
// collection, so the lengths are the longest of them all, and Usage and
// UsagePage are those of the first top-level collection. A malformed
// descriptor gives nullopt and, when `error` is set, a description of the fault
// with the offset of the offending item.
// The result is a plain value that nothing changes after parsing; the query
// functions only read it, so threads may share one without a lock once it has
// been handed over to them.
std::optional<ParsedReportDescriptor> ParseReportDescriptor(std::span<const std::uint8_t> bytes,
                                                            std::string* error);
