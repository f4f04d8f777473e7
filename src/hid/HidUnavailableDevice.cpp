/*
 * Turns an unavailable HID node into one message for people, and pulls the vendor and product out
 * of a udev HID_ID string.
 */
#include "hid/HidUnavailableDevice.h"

#include <cstdio>
#include <cstring>
#include "hid/ErrnoText.h"

std::string HidUnavailableDevice::Describe() const {
    std::string text = node;
    if (!portPath.empty()) text += " (port " + portPath + ")";
    switch (reason) {
        case HidUnavailableReason::NoPermission:
            text +=
                ": permission denied. Install the udev rule (the kestra-updater package does; "
                "see the README), then unplug the unit and plug it in again.";
            break;
        case HidUnavailableReason::InUse:
            text += ": in use by another updater (pid " + std::to_string(lockHolder) +
                    "). Let it finish or close it.";
            break;
        case HidUnavailableReason::BadDescriptor:
            text += ": its HID report descriptor cannot be read or parsed; it is left alone.";
            break;
        case HidUnavailableReason::OpenFailed:
            text += ": cannot be opened";
            // An error of 0 means no failed call left an errno, so the sentence ends without a
            // cause in parentheses.
            if (error != 0) text += std::string(" (") + ErrnoText(error) + ")";
            text += ".";
            break;
    }
    return text;
}

bool ParseHidId(const std::string& hidId, std::uint16_t& vendorId, std::uint16_t& productId) {
    unsigned bus = 0;
    unsigned vendor = 0;
    unsigned product = 0;
    char rest = 0;
    // Exactly three hex fields must match: a trailing character fills rest and makes the count 4,
    // so "0003:00000168:00000821x" is refused, while "0003:00000168:00000821" gives vendor 0x168
    // and product 0x821. The bus field is read and dropped.
    if (std::sscanf(hidId.c_str(), "%x:%x:%x%c", &bus, &vendor, &product, &rest) != 3 ||
        vendor > 0xFFFF || product > 0xFFFF) {
        return false;
    }
    vendorId = static_cast<std::uint16_t>(vendor);
    productId = static_cast<std::uint16_t>(product);
    return true;
}
