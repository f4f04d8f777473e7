// The report-descriptor queries of a device: thin calls of the bound HID
// parsing functions with the device's parsed descriptor and parameters.
#include "hid/HidBinding.h"
#include "hid/HidDevice.h"

namespace {

// HIDP_STATUS_NULL without calling anything when the device is not
// accessible; HIDP_STATUS_NOT_IMPLEMENTED while the entry is unbound.
template <typename F, typename... Args>
NTSTATUS Query(HidDevice& device, const BoundEntry<F>& entry, Args&&... args) {
    // The arguments, including GetPreparsedData(), are evaluated at the call site before this
    // check runs. They are forwarded in the order given, so each caller must list them in the
    // bound function's parameter order.
    if (!device.IsAccessible()) return HIDP_STATUS_NULL;
    auto* fn = entry.get();
    if (fn == nullptr) return HIDP_STATUS_NOT_IMPLEMENTED;
    return fn(std::forward<Args>(args)...);
}

}  // namespace

// Re-running GetMax keeps the three maximum list lengths in step with the new report type. If the
// device is not accessible, they keep their earlier values.
void HidDevice::SetReportTypeParam(HidReportType type) {
    reportTypeParam_ = type;
    GetMax();
}

// The usage and button maxima depend on the usage page; the data-list maximum does not, but it is
// refreshed as well.
void HidDevice::SetUsagePageParam(std::uint16_t usagePage) {
    usagePageParam_ = usagePage;
    GetMax();
}

// Each length is updated only when its entry is bound, so an unbound function leaves its old value
// in place. Nothing changes while the device is not accessible.
void HidDevice::GetMax() {
    if (!IsAccessible()) return;
    const PHIDP_PREPARSED_DATA data = GetPreparsedData();
    if (auto* fn = Hid.HidP_MaxDataListLength.get()) {
        maxDataListLength_ = fn(reportTypeParam_, data);
    }
    if (auto* fn = Hid.HidP_MaxUsageListLength.get()) {
        maxUsageListLength_ = fn(reportTypeParam_, usagePageParam_, data);
    }
    if (auto* fn = Hid.HidP_MaxButtonListLength.get()) {
        maxButtonListLength_ = fn(reportTypeParam_, usagePageParam_, data);
    }
}

// All four filter parameters (report type, usage page, link collection and usage) narrow the
// capabilities returned.
NTSTATUS HidDevice::GetSpecificButtonCaps(std::span<HIDP_BUTTON_CAPS> caps, std::uint16_t& count) {
    return Query(*this, Hid.HidP_GetSpecificButtonCaps, reportTypeParam_, usagePageParam_,
                 linkCollectionParam_, usageParam_, caps, count, GetPreparsedData());
}

NTSTATUS HidDevice::GetSpecificValueCaps(std::span<HIDP_VALUE_CAPS> caps, std::uint16_t& count) {
    return Query(*this, Hid.HidP_GetSpecificValueCaps, reportTypeParam_, usagePageParam_,
                 linkCollectionParam_, usageParam_, caps, count, GetPreparsedData());
}

// Passing 0 for usage page, link collection and usage means no filtering in the HidP specific-caps
// call, so every button capability of the report type is returned.
NTSTATUS HidDevice::GetButtonCaps(std::span<HIDP_BUTTON_CAPS> caps, std::uint16_t& count) {
    return Query(*this, Hid.HidP_GetSpecificButtonCaps, reportTypeParam_, std::uint16_t{0},
                 std::uint16_t{0}, std::uint16_t{0}, caps, count, GetPreparsedData());
}

// Same unfiltered form as GetButtonCaps, for value capabilities.
NTSTATUS HidDevice::GetValueCaps(std::span<HIDP_VALUE_CAPS> caps, std::uint16_t& count) {
    return Query(*this, Hid.HidP_GetSpecificValueCaps, reportTypeParam_, std::uint16_t{0},
                 std::uint16_t{0}, std::uint16_t{0}, caps, count, GetPreparsedData());
}

// Only the report type applies here; the usage page, link collection and usage parameters are not
// passed.
NTSTATUS HidDevice::GetData(std::span<HIDP_DATA> data, std::uint32_t& count,
                            std::span<const std::uint8_t> report) {
    return Query(*this, Hid.HidP_GetData, reportTypeParam_, data, count, GetPreparsedData(),
                 report);
}

// The report span is writable: the data items are written into the caller's report buffer in
// place.
NTSTATUS HidDevice::SetData(std::span<const HIDP_DATA> data, std::uint32_t& count,
                            std::span<std::uint8_t> report) {
    return Query(*this, Hid.HidP_SetData, reportTypeParam_, data, count, GetPreparsedData(),
                 report);
}

// GetUsages and GetButtons take identical arguments and differ only in the bound entry they call.
NTSTATUS HidDevice::GetUsages(std::span<USAGE> usages, std::uint32_t& count,
                              std::span<const std::uint8_t> report) {
    return Query(*this, Hid.HidP_GetUsages, reportTypeParam_, usagePageParam_, linkCollectionParam_,
                 usages, count, GetPreparsedData(), report);
}

NTSTATUS HidDevice::GetButtons(std::span<USAGE> usages, std::uint32_t& count,
                               std::span<const std::uint8_t> report) {
    return Query(*this, Hid.HidP_GetButtons, reportTypeParam_, usagePageParam_,
                 linkCollectionParam_, usages, count, GetPreparsedData(), report);
}

// The Ex forms pass no usage page, so they report usages across all pages as usage-and-page pairs,
// still limited to the link collection.
NTSTATUS HidDevice::GetUsagesEx(std::span<USAGE_AND_PAGE> usages, std::uint32_t& count,
                                std::span<const std::uint8_t> report) {
    return Query(*this, Hid.HidP_GetUsagesEx, reportTypeParam_, linkCollectionParam_, usages, count,
                 GetPreparsedData(), report);
}

NTSTATUS HidDevice::GetButtonsEx(std::span<USAGE_AND_PAGE> usages, std::uint32_t& count,
                                 std::span<const std::uint8_t> report) {
    return Query(*this, Hid.HidP_GetButtonsEx, reportTypeParam_, linkCollectionParam_, usages,
                 count, GetPreparsedData(), report);
}

// SetUsages, SetButtons and their Unset forms change the caller's report buffer in place and share
// the page and link-collection filters.
NTSTATUS HidDevice::SetUsages(std::span<const USAGE> usages, std::uint32_t& count,
                              std::span<std::uint8_t> report) {
    return Query(*this, Hid.HidP_SetUsages, reportTypeParam_, usagePageParam_, linkCollectionParam_,
                 usages, count, GetPreparsedData(), report);
}

NTSTATUS HidDevice::SetButtons(std::span<const USAGE> usages, std::uint32_t& count,
                               std::span<std::uint8_t> report) {
    return Query(*this, Hid.HidP_SetButtons, reportTypeParam_, usagePageParam_,
                 linkCollectionParam_, usages, count, GetPreparsedData(), report);
}

NTSTATUS HidDevice::UnsetUsages(std::span<const USAGE> usages, std::uint32_t& count,
                                std::span<std::uint8_t> report) {
    return Query(*this, Hid.HidP_UnsetUsages, reportTypeParam_, usagePageParam_,
                 linkCollectionParam_, usages, count, GetPreparsedData(), report);
}

NTSTATUS HidDevice::UnsetButtons(std::span<const USAGE> usages, std::uint32_t& count,
                                 std::span<std::uint8_t> report) {
    return Query(*this, Hid.HidP_UnsetButtons, reportTypeParam_, usagePageParam_,
                 linkCollectionParam_, usages, count, GetPreparsedData(), report);
}

// usageParam_ picks the single value read from the report. The plain form returns it unsigned.
NTSTATUS HidDevice::GetUsageValue(std::uint32_t& value, std::span<const std::uint8_t> report) {
    return Query(*this, Hid.HidP_GetUsageValue, reportTypeParam_, usagePageParam_,
                 linkCollectionParam_, usageParam_, value, GetPreparsedData(), report);
}

// The scaled form returns a signed 32-bit value, so it can be negative.
NTSTATUS HidDevice::GetScaledUsageValue(std::int32_t& value, std::span<const std::uint8_t> report) {
    return Query(*this, Hid.HidP_GetScaledUsageValue, reportTypeParam_, usagePageParam_,
                 linkCollectionParam_, usageParam_, value, GetPreparsedData(), report);
}

NTSTATUS HidDevice::SetUsageValue(std::uint32_t value, std::span<std::uint8_t> report) {
    return Query(*this, Hid.HidP_SetUsageValue, reportTypeParam_, usagePageParam_,
                 linkCollectionParam_, usageParam_, value, GetPreparsedData(), report);
}

NTSTATUS HidDevice::SetScaledUsageValue(std::int32_t value, std::span<std::uint8_t> report) {
    return Query(*this, Hid.HidP_SetScaledUsageValue, reportTypeParam_, usagePageParam_,
                 linkCollectionParam_, usageParam_, value, GetPreparsedData(), report);
}

// The array forms copy the raw bytes of a multi-element value into or out of the caller's byte
// span.
NTSTATUS HidDevice::GetUsageValueArray(std::span<std::uint8_t> value,
                                       std::span<const std::uint8_t> report) {
    return Query(*this, Hid.HidP_GetUsageValueArray, reportTypeParam_, usagePageParam_,
                 linkCollectionParam_, usageParam_, value, GetPreparsedData(), report);
}

NTSTATUS HidDevice::SetUsageValueArray(std::span<const std::uint8_t> value,
                                       std::span<std::uint8_t> report) {
    return Query(*this, Hid.HidP_SetUsageValueArray, reportTypeParam_, usagePageParam_,
                 linkCollectionParam_, usageParam_, value, GetPreparsedData(), report);
}
