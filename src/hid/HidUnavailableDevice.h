#pragma once

#include <sys/types.h>
#include <cstdint>
#include <string>

// Why a HID node that a scan saw is not in the device list.
enum class HidUnavailableReason {
    NoPermission,   // open(2) refused: EACCES or EPERM
    InUse,          // another process holds the node's lock (another updater)
    BadDescriptor,  // its report descriptor cannot be read or parsed
    OpenFailed,     // any other failure to open or identify it
};

// A node the user should hear about: what it is, where it sits and why it
// cannot be used. Plain data, rebuilt by every scan that could list devices.
struct HidUnavailableDevice {
    std::string node;      // /dev/hidrawN or the virtual bus's N.sock
    std::string portPath;  // the USB port path (1-2.3) or the virtual bus port name
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    HidUnavailableReason reason = HidUnavailableReason::OpenFailed;
    int error = 0;         // errno of the failed call, 0 when none
    pid_t lockHolder = 0;  // with InUse: the process that holds the lock

    // One line for people: the node, and what is wrong and how to fix it.
    std::string Describe() const;

    // The same problem with the same node: nothing new to tell the user.
    bool SameProblemAs(const HidUnavailableDevice& other) const {
        return node == other.node && reason == other.reason && lockHolder == other.lockHolder;
    }
};

// The vendor and product from a HID_ID ("0003:00000168:00000821"), or false.
bool ParseHidId(const std::string& hidId, std::uint16_t& vendorId, std::uint16_t& productId);
