#pragma once

#include "hid/HidReportQueries.h"
#include "hid/ReportDescriptor.h"

#include <cstdint>

// The records and status codes the HID client functions use, with the field
// names callers know from HID.dll.

// HIDD_ATTRIBUTES.
struct HIDD_ATTRIBUTES {
    std::uint32_t Size = 0;
    std::uint16_t VendorID = 0;
    std::uint16_t ProductID = 0;
    std::uint16_t VersionNumber = 0;
};

// HIDD_CONFIGURATION; hidraw has no counterpart, so it stays zeroed.
struct HIDD_CONFIGURATION {
    void* cookie = nullptr;
    std::uint32_t size = 0;
    std::uint32_t RingBufferSize = 0;
};

using HIDP_CAPS = HidReportCaps;
using HIDP_BUTTON_CAPS = HidButtonCaps;
using HIDP_VALUE_CAPS = HidValueCaps;
using HIDP_LINK_COLLECTION_NODE = HidLinkCollectionNode;
using HIDP_DATA = HidData;
using USAGE_AND_PAGE = HidUsageAndPage;
using USAGE = std::uint16_t;

// What the HID parsing functions work on: the parsed report descriptor.
using PHIDP_PREPARSED_DATA = const ParsedReportDescriptor*;

struct HidGuid {
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::uint8_t Data4[8] = {};

    friend bool operator==(const HidGuid&, const HidGuid&) = default;
};

// The published HID device-interface class {4D1E55B2-F16F-11CF-88CB-001111000030}.
inline constexpr HidGuid kHidInterfaceClassGuid{
    0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

// The HID statuses (HIDP_STATUS_...) come with the parsing functions.
using NTSTATUS = HidStatus;
