/*
 * Publishes the hidraw HidD functions and the HidP parsing functions as a name-to-address
 * directory under the HID.dll export names, which the HidBinding table resolves by name. Each
 * address is erased to void* here, so the table must cast it back to the same function type; the
 * static_asserts hold the HidD functions to those types at compile time.
 */
#include "hid/HidBinding.h"
#include "hid/HidReportQueries.h"
#include "hid/HidrawFunctions.h"

#include <array>
#include <type_traits>

namespace {

// Accepts any function type; the type comes back only when the table casts the address, so a
// changed signature must be matched there.
template <typename F>
void* Address(F* function) {
    return reinterpret_cast<void*>(function);
}

// The directory hands out untyped addresses; these keep each function's
// type equal to the table entry it is bound to.
static_assert(std::is_same_v<decltype(HidrawGetHidGuid), HidD_GetHidGuid_t>);
static_assert(std::is_same_v<decltype(HidrawGetPreparsedData), HidD_GetPreparsedData_t>);
static_assert(std::is_same_v<decltype(HidrawFreePreparsedData), HidD_FreePreparsedData_t>);
static_assert(std::is_same_v<decltype(HidrawGetFeature), HidD_GetFeature_t>);
static_assert(std::is_same_v<decltype(HidrawSetFeature), HidD_SetFeature_t>);
static_assert(std::is_same_v<decltype(HidrawGetAttributes), HidD_GetAttributes_t>);
static_assert(std::is_same_v<decltype(HidrawGetManufacturerString), HidD_GetString_t>);
static_assert(std::is_same_v<decltype(HidrawGetProductString), HidD_GetString_t>);
static_assert(std::is_same_v<decltype(HidrawGetSerialNumberString), HidD_GetString_t>);

}  // namespace

std::span<const HidExport> HidrawExports() {
    // A function-local static is built once, on the first call, and lives until the program ends,
    // so the returned span stays valid. 27 is the entry count, 9 HidD and 18 HidP names; an added
    // entry without raising it fails to compile.
    static const std::array<HidExport, 27> kExports{{
        {"HidD_GetHidGuid", Address(&HidrawGetHidGuid)},
        {"HidD_GetPreparsedData", Address(&HidrawGetPreparsedData)},
        {"HidD_FreePreparsedData", Address(&HidrawFreePreparsedData)},
        {"HidD_GetFeature", Address(&HidrawGetFeature)},
        {"HidD_SetFeature", Address(&HidrawSetFeature)},
        {"HidD_GetAttributes", Address(&HidrawGetAttributes)},
        {"HidD_GetManufacturerString", Address(&HidrawGetManufacturerString)},
        {"HidD_GetProductString", Address(&HidrawGetProductString)},
        {"HidD_GetSerialNumberString", Address(&HidrawGetSerialNumberString)},
        {"HidP_GetCaps", Address(&hidp::GetCaps)},
        {"HidP_GetLinkCollectionNodes", Address(&hidp::GetLinkCollectionNodes)},
        {"HidP_GetSpecificButtonCaps", Address(&hidp::GetSpecificButtonCaps)},
        {"HidP_GetSpecificValueCaps", Address(&hidp::GetSpecificValueCaps)},
        {"HidP_GetData", Address(&hidp::GetData)},
        {"HidP_SetData", Address(&hidp::SetData)},
        {"HidP_MaxDataListLength", Address(&hidp::MaxDataListLength)},
        {"HidP_GetUsages", Address(&hidp::GetUsages)},
        {"HidP_GetUsagesEx", Address(&hidp::GetUsagesEx)},
        {"HidP_SetUsages", Address(&hidp::SetUsages)},
        {"HidP_UnsetUsages", Address(&hidp::UnsetUsages)},
        {"HidP_MaxUsageListLength", Address(&hidp::MaxUsageListLength)},
        {"HidP_GetUsageValue", Address(&hidp::GetUsageValue)},
        {"HidP_GetScaledUsageValue", Address(&hidp::GetScaledUsageValue)},
        {"HidP_GetUsageValueArray", Address(&hidp::GetUsageValueArray)},
        {"HidP_SetUsageValue", Address(&hidp::SetUsageValue)},
        {"HidP_SetScaledUsageValue", Address(&hidp::SetScaledUsageValue)},
        {"HidP_SetUsageValueArray", Address(&hidp::SetUsageValueArray)},
    }};
    return kExports;
}
