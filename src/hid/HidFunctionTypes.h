#pragma once

#include "hid/HidReportQueries.h"
#include "hid/HidTypes.h"

#include <cstdint>

// The signatures of the HID client functions. The device functions (HidD_)
// take a file descriptor where HID.dll takes a file handle; the parsing
// functions (HidP_) are those of HidReportQueries, which take spans.

using HidD_GetHidGuid_t = void(HidGuid* guid);
using HidD_GetAttributes_t = bool(int fd, HIDD_ATTRIBUTES* attributes);
// Reads the node's report descriptor and parses it; free with HidD_FreePreparsedData.
using HidD_GetPreparsedData_t = bool(int fd, PHIDP_PREPARSED_DATA* preparsedData);
using HidD_FreePreparsedData_t = bool(PHIDP_PREPARSED_DATA preparsedData);
using HidD_GetFeature_t = bool(int fd, void* report, std::uint32_t length);
using HidD_SetFeature_t = bool(int fd, const void* report, std::uint32_t length);
// UTF-16, zero-terminated, cut to fit length bytes.
using HidD_GetString_t = bool(int fd, void* buffer, std::uint32_t length);

using HidP_GetCaps_t = decltype(hidp::GetCaps);
using HidP_GetLinkCollectionNodes_t = decltype(hidp::GetLinkCollectionNodes);
using HidP_GetSpecificButtonCaps_t = decltype(hidp::GetSpecificButtonCaps);
using HidP_GetSpecificValueCaps_t = decltype(hidp::GetSpecificValueCaps);
using HidP_GetData_t = decltype(hidp::GetData);
using HidP_SetData_t = decltype(hidp::SetData);
using HidP_MaxDataListLength_t = decltype(hidp::MaxDataListLength);
using HidP_GetUsages_t = decltype(hidp::GetUsages);
using HidP_GetUsagesEx_t = decltype(hidp::GetUsagesEx);
using HidP_SetUsages_t = decltype(hidp::SetUsages);
using HidP_UnsetUsages_t = decltype(hidp::UnsetUsages);
using HidP_MaxUsageListLength_t = decltype(hidp::MaxUsageListLength);
using HidP_GetUsageValue_t = decltype(hidp::GetUsageValue);
using HidP_GetScaledUsageValue_t = decltype(hidp::GetScaledUsageValue);
using HidP_SetUsageValue_t = decltype(hidp::SetUsageValue);
using HidP_SetScaledUsageValue_t = decltype(hidp::SetScaledUsageValue);
using HidP_GetUsageValueArray_t = decltype(hidp::GetUsageValueArray);
using HidP_SetUsageValueArray_t = decltype(hidp::SetUsageValueArray);
