/*
 * Implements the HidD client calls on an open hidraw descriptor. Attributes, feature reports and
 * the report descriptor go through hidraw ioctls. Strings and the version number come from the USB
 * parent's sysfs files. Preparsed data is the parsed descriptor, put on the heap. Failures come
 * back as false or nullopt.
 */
#include "hid/HidrawFunctions.h"

#include "hid/HidrawSysfs.h"
#include "hid/WideText.h"

#include <linux/hidraw.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// The ioctl number carries the length in 14 bits.
constexpr std::uint32_t kMaxFeatureLength = (1u << 14) - 1;

bool ReadUsbString(int fd, const char* attribute, void* buffer, std::uint32_t length) {
    const auto dir = HidrawUsbDeviceDir(fd);
    if (!dir) return false;
    const auto text = ReadSysfsAttribute(*dir, attribute);
    if (!text) return false;
    return CopyHidString(Utf8ToUtf16(*text), buffer, length);
}

}  // namespace

bool CopyHidString(const std::u16string& text, void* buffer, std::uint32_t length) {
    // length is in bytes: room is the UTF-16 units that fit, less one for the terminator, so 10
    // bytes take 4 units and a zero, an odd 7 bytes take 2, and 2 bytes take only the terminator.
    // Longer text is cut, not refused.
    if (buffer == nullptr || length < sizeof(char16_t)) return false;
    const std::size_t room = length / sizeof(char16_t) - 1;
    const std::size_t count = text.size() < room ? text.size() : room;
    auto* out = static_cast<char16_t*>(buffer);
    std::memcpy(out, text.data(), count * sizeof(char16_t));
    out[count] = 0;
    return true;
}

void HidrawGetHidGuid(HidGuid* guid) {
    if (guid != nullptr) *guid = kHidInterfaceClassGuid;
}

bool HidrawGetAttributes(int fd, HIDD_ATTRIBUTES* attributes) {
    if (attributes == nullptr) return false;
    hidraw_devinfo info{};
    if (::ioctl(fd, HIDIOCGRAWINFO, &info) < 0) return false;
    attributes->VendorID = static_cast<std::uint16_t>(info.vendor);
    attributes->ProductID = static_cast<std::uint16_t>(info.product);
    attributes->VersionNumber = 0;
    // bcdDevice is hexadecimal text, so "0210" becomes 0x0210. A non-USB device or an unreadable
    // attribute leaves the version at 0, and the call still succeeds.
    if (const auto dir = HidrawUsbDeviceDir(fd)) {
        if (const auto bcd = ReadSysfsAttribute(*dir, "bcdDevice")) {
            attributes->VersionNumber =
                static_cast<std::uint16_t>(std::strtoul(bcd->c_str(), nullptr, 16));
        }
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> HidrawReadReportDescriptor(int fd) {
    int size = 0;
    // The size must be positive and no larger than HID_MAX_DESCRIPTOR_SIZE, the capacity of
    // hidraw_report_descriptor's fixed value array.
    if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0 || size <= 0 || size > HID_MAX_DESCRIPTOR_SIZE) {
        return std::nullopt;
    }
    hidraw_report_descriptor descriptor{};
    descriptor.size = static_cast<std::uint32_t>(size);
    if (::ioctl(fd, HIDIOCGRDESC, &descriptor) < 0) return std::nullopt;
    return std::vector<std::uint8_t>(descriptor.value, descriptor.value + descriptor.size);
}

bool HidrawGetPreparsedData(int fd, PHIDP_PREPARSED_DATA* preparsedData) {
    if (preparsedData == nullptr) return false;
    *preparsedData = nullptr;
    // The output was nulled first, so every failure below leaves the caller a null pointer;
    // success allocates with new.
    const auto bytes = HidrawReadReportDescriptor(fd);
    if (!bytes) return false;
    auto parsed = ParseReportDescriptor(*bytes, nullptr);
    if (!parsed) return false;
    *preparsedData = new ParsedReportDescriptor(std::move(*parsed));
    return true;
}

bool HidrawFreePreparsedData(PHIDP_PREPARSED_DATA preparsedData) {
    delete preparsedData;
    return preparsedData != nullptr;
}

bool HidrawGetFeature(int fd, void* report, std::uint32_t length) {
    // The length travels in the ioctl number's 14-bit size field, so only 1 to 16383 bytes are
    // accepted. Byte 0 of report names the report, and the kernel fills the rest.
    if (report == nullptr || length == 0 || length > kMaxFeatureLength) return false;
    return ::ioctl(fd, HIDIOCGFEATURE(length), report) >= 0;
}

bool HidrawSetFeature(int fd, const void* report, std::uint32_t length) {
    if (report == nullptr || length == 0 || length > kMaxFeatureLength) return false;
    // The ioctl does not write the buffer; it is declared read-write only
    // because the kernel's macro family has no read-only variant for it.
    return ::ioctl(fd, HIDIOCSFEATURE(length), const_cast<void*>(report)) >= 0;
}

bool HidrawGetManufacturerString(int fd, void* buffer, std::uint32_t length) {
    return ReadUsbString(fd, "manufacturer", buffer, length);
}

bool HidrawGetProductString(int fd, void* buffer, std::uint32_t length) {
    return ReadUsbString(fd, "product", buffer, length);
}

bool HidrawGetSerialNumberString(int fd, void* buffer, std::uint32_t length) {
    return ReadUsbString(fd, "serial", buffer, length);
}
