/*
 * Binds the global Hid table by name from an export directory and empties it again. LoadHidFrom
 * keeps the first directory it binds and looks up every entry of the KESTRA_HID_ENTRIES list. If
 * any name is missing it calls UnloadHid, so the table is either fully bound or empty. The two
 * caps wrappers call the specific-caps entries with zero page, link collection and usage, and
 * return HIDP_STATUS_NOT_IMPLEMENTED while unbound.
 */
#include "hid/HidBinding.h"

#include <cstring>

HidEntryTable Hid;

namespace {

// Window's thread only: the directory the table is bound from, empty while
// unbound (the counterpart of a module handle).
std::span<const HidExport> hidLibrary;

// Linear search by exact name; the first match wins, and a match with a null address counts as
// missing. allFound is only ever set false, so one miss marks the whole load.
void* LookUp(std::span<const HidExport> exports, const char* name, bool& allFound) {
    for (const HidExport& entry : exports) {
        if (std::strcmp(entry.name, name) == 0 && entry.address != nullptr) return entry.address;
    }
    allFound = false;
    return nullptr;
}

}  // namespace

bool LoadHid() { return LoadHidFrom(HidrawExports()); }

bool LoadHidFrom(std::span<const HidExport> exports) {
    // A directory already bound stays, as a loaded module's handle does.
    if (hidLibrary.empty()) hidLibrary = exports;
    // An empty directory with nothing already bound fails without touching the table.
    if (hidLibrary.empty()) return false;
    bool allFound = true;
// Expands to one Bind per table entry. The button entries name the usage exports, so they get the
// same addresses.
#define KESTRA_HID_BIND(entry, exportName, type) \
    Hid.entry.Bind(LookUp(hidLibrary, exportName, allFound));
    KESTRA_HID_ENTRIES(KESTRA_HID_BIND)
#undef KESTRA_HID_BIND
    if (!allFound) UnloadHid();
    return allFound;
}

void UnloadHid() {
    hidLibrary = {};
#define KESTRA_HID_CLEAR(entry, exportName, type) Hid.entry.Clear();
    KESTRA_HID_ENTRIES(KESTRA_HID_CLEAR)
#undef KESTRA_HID_CLEAR
}

bool IsHidLoaded() { return !hidLibrary.empty(); }

NTSTATUS HidP_GetButtonCaps_(HidReportType reportType, std::span<HIDP_BUTTON_CAPS> buttonCaps,
                             std::uint16_t& length, PHIDP_PREPARSED_DATA preparsedData) {
    auto* fn = Hid.HidP_GetSpecificButtonCaps.get();
    if (fn == nullptr) return HIDP_STATUS_NOT_IMPLEMENTED;
    return fn(reportType, 0, 0, 0, buttonCaps, length, preparsedData);
}

NTSTATUS HidP_GetValueCaps_(HidReportType reportType, std::span<HIDP_VALUE_CAPS> valueCaps,
                            std::uint16_t& length, PHIDP_PREPARSED_DATA preparsedData) {
    auto* fn = Hid.HidP_GetSpecificValueCaps.get();
    if (fn == nullptr) return HIDP_STATUS_NOT_IMPLEMENTED;
    return fn(reportType, 0, 0, 0, valueCaps, length, preparsedData);
}

bool HidP_IsSameUsageAndPage_(USAGE_AND_PAGE a, USAGE_AND_PAGE b) {
    return a.Usage == b.Usage && a.UsagePage == b.UsagePage;
}
