#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What sysfs knows about the hidraw node behind an open descriptor.

// The HID device's sysfs directory (its name is bus:vendor:product.number),
// or nullopt when fd is no hidraw node.
std::optional<std::string> HidrawHidDeviceDir(int fd);

// The running number in a HID device's sysfs name: "0003:0168:0821.000A"
// gives 10. The kernel counts it up for every HID device it creates, so it
// stays while the device stays and changes when it attaches again.
std::optional<std::uint64_t> HidDeviceRunningNumber(const std::string& sysname);

// The nearest USB device directory above the HID device (the one with
// idVendor), or nullopt for a HID device not on USB.
std::optional<std::string> HidrawUsbDeviceDir(int fd);

// One attribute file's first line, or nullopt when it cannot be read.
std::optional<std::string> ReadSysfsAttribute(const std::string& dir, const char* name);
