#pragma once

#include "hid/HidFunctionTypes.h"

#include <cstdint>
#include <optional>
#include <vector>

// The HID client functions on a hidraw node. The table in HidBinding binds
// them by name (HidrawExports); the rest of the layer calls them through it.

void HidrawGetHidGuid(HidGuid* guid);
// Vendor and product from HIDIOCGRAWINFO; the version from the USB parent's
// bcdDevice (0 for a HID device not on USB).
bool HidrawGetAttributes(int fd, HIDD_ATTRIBUTES* attributes);
bool HidrawGetPreparsedData(int fd, PHIDP_PREPARSED_DATA* preparsedData);
bool HidrawFreePreparsedData(PHIDP_PREPARSED_DATA preparsedData);
// HIDIOCGFEATURE / HIDIOCSFEATURE: byte 0 names the report.
bool HidrawGetFeature(int fd, void* report, std::uint32_t length);
bool HidrawSetFeature(int fd, const void* report, std::uint32_t length);
// The USB parent's manufacturer, product and serial texts.
bool HidrawGetManufacturerString(int fd, void* buffer, std::uint32_t length);
bool HidrawGetProductString(int fd, void* buffer, std::uint32_t length);
bool HidrawGetSerialNumberString(int fd, void* buffer, std::uint32_t length);

// The raw report descriptor (HIDIOCGRDESCSIZE, HIDIOCGRDESC).
std::optional<std::vector<std::uint8_t>> HidrawReadReportDescriptor(int fd);

// Copies text into a HID string buffer of length bytes: UTF-16, cut to fit,
// always zero-terminated. False when not even the terminator fits.
bool CopyHidString(const std::u16string& text, void* buffer, std::uint32_t length);
