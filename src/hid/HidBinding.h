#pragma once

#include "hid/BoundEntry.h"
#include "hid/HidFunctionTypes.h"

#include <span>

// The HID client functions, bound at run time through one table.
//
// On this platform they are the program's own hidraw functions, so "loading
// the HID library" binds the table by name from the program's export
// directory (HidrawExports). The rule stays all or nothing: when one name is
// missing the table is emptied again and IsHidLoaded is false, so the device
// controller starts with an empty list.
//
// Threads: bound and released on the window's thread while the controller is
// created and destroyed. Entries are atomics (BoundEntry), so a device that
// outlives its controller sees an empty entry rather than a torn one.

// X-list: table entry, the export it is bound to, its signature.
// The button entries share the usage functions, as HID.dll's do.
#define KESTRA_HID_ENTRIES(X)                                                                    \
    X(HidD_GetHidGuid, "HidD_GetHidGuid", HidD_GetHidGuid_t)                                     \
    X(HidD_GetPreparsedData, "HidD_GetPreparsedData", HidD_GetPreparsedData_t)                   \
    X(HidD_FreePreparsedData, "HidD_FreePreparsedData", HidD_FreePreparsedData_t)                \
    X(HidD_GetFeature, "HidD_GetFeature", HidD_GetFeature_t)                                     \
    X(HidD_SetFeature, "HidD_SetFeature", HidD_SetFeature_t)                                     \
    X(HidD_GetAttributes, "HidD_GetAttributes", HidD_GetAttributes_t)                            \
    X(HidD_GetManufacturerString, "HidD_GetManufacturerString", HidD_GetString_t)                \
    X(HidD_GetProductString, "HidD_GetProductString", HidD_GetString_t)                          \
    X(HidD_GetSerialNumberString, "HidD_GetSerialNumberString", HidD_GetString_t)                \
    X(HidP_GetCaps, "HidP_GetCaps", HidP_GetCaps_t)                                              \
    X(HidP_GetLinkCollectionNodes, "HidP_GetLinkCollectionNodes", HidP_GetLinkCollectionNodes_t) \
    X(HidP_GetSpecificButtonCaps, "HidP_GetSpecificButtonCaps", HidP_GetSpecificButtonCaps_t)    \
    X(HidP_GetSpecificValueCaps, "HidP_GetSpecificValueCaps", HidP_GetSpecificValueCaps_t)       \
    X(HidP_GetData, "HidP_GetData", HidP_GetData_t)                                              \
    X(HidP_SetData, "HidP_SetData", HidP_SetData_t)                                              \
    X(HidP_MaxDataListLength, "HidP_MaxDataListLength", HidP_MaxDataListLength_t)                \
    X(HidP_GetUsages, "HidP_GetUsages", HidP_GetUsages_t)                                        \
    X(HidP_GetButtons, "HidP_GetUsages", HidP_GetUsages_t)                                       \
    X(HidP_GetUsagesEx, "HidP_GetUsagesEx", HidP_GetUsagesEx_t)                                  \
    X(HidP_GetButtonsEx, "HidP_GetUsagesEx", HidP_GetUsagesEx_t)                                 \
    X(HidP_SetUsages, "HidP_SetUsages", HidP_SetUsages_t)                                        \
    X(HidP_SetButtons, "HidP_SetUsages", HidP_SetUsages_t)                                       \
    X(HidP_UnsetUsages, "HidP_UnsetUsages", HidP_UnsetUsages_t)                                  \
    X(HidP_UnsetButtons, "HidP_UnsetUsages", HidP_UnsetUsages_t)                                 \
    X(HidP_MaxUsageListLength, "HidP_MaxUsageListLength", HidP_MaxUsageListLength_t)             \
    X(HidP_MaxButtonListLength, "HidP_MaxUsageListLength", HidP_MaxUsageListLength_t)            \
    X(HidP_GetUsageValue, "HidP_GetUsageValue", HidP_GetUsageValue_t)                            \
    X(HidP_GetScaledUsageValue, "HidP_GetScaledUsageValue", HidP_GetScaledUsageValue_t)          \
    X(HidP_GetUsageValueArray, "HidP_GetUsageValueArray", HidP_GetUsageValueArray_t)             \
    X(HidP_SetUsageValue, "HidP_SetUsageValue", HidP_SetUsageValue_t)                            \
    X(HidP_SetScaledUsageValue, "HidP_SetScaledUsageValue", HidP_SetScaledUsageValue_t)          \
    X(HidP_SetUsageValueArray, "HidP_SetUsageValueArray", HidP_SetUsageValueArray_t)

struct HidEntryTable {
#define KESTRA_HID_DECLARE(entry, exportName, type) BoundEntry<type> entry;
    KESTRA_HID_ENTRIES(KESTRA_HID_DECLARE)
#undef KESTRA_HID_DECLARE
};

// The one table of the program.
extern HidEntryTable Hid;

// One named function of an export directory.
struct HidExport {
    const char* name;
    void* address;
};

// The program's hidraw HID functions by name.
std::span<const HidExport> HidrawExports();

// Binds the table from HidrawExports(). Calling it again while bound keeps
// the binding and looks every entry up again.
bool LoadHid();
// The same from another directory (a test's, to show the all-or-nothing rule).
bool LoadHidFrom(std::span<const HidExport> exports);
// Empties the table.
void UnloadHid();
bool IsHidLoaded();

// HidP_GetSpecificButtonCaps / HidP_GetSpecificValueCaps over every usage
// page, link collection and usage. HIDP_STATUS_NOT_IMPLEMENTED while unbound.
NTSTATUS HidP_GetButtonCaps_(HidReportType reportType, std::span<HIDP_BUTTON_CAPS> buttonCaps,
                             std::uint16_t& length, PHIDP_PREPARSED_DATA preparsedData);
NTSTATUS HidP_GetValueCaps_(HidReportType reportType, std::span<HIDP_VALUE_CAPS> valueCaps,
                            std::uint16_t& length, PHIDP_PREPARSED_DATA preparsedData);

// True when both the usage and the usage page are equal.
bool HidP_IsSameUsageAndPage_(USAGE_AND_PAGE a, USAGE_AND_PAGE b);
