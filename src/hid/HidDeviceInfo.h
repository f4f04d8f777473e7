#pragma once

#include "hid/VirtualBusDescription.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The plug-and-play description of one HID node, made by a scan and owned
// by the device created from it. Plain data: written once by the scan,
// read-only afterwards.
//
// For a hidraw node the fields come from udev: the HID parent device (the
// kernel's hid bus) and its USB parent. Fields with no Linux counterpart stay
// empty or 0. For a device of the virtual bus, VirtualDevice holds its N.dev
// and the descriptive fields are filled from it.
class HidDeviceInfo {
  public:
    // Stays the same while the device stays attached and changes when it
    // attaches again: the running number of the HID device in its sysfs name
    // (0003:0168:0821.0007 gives 7), or the virtual device's instance.
    std::uint64_t DeviceInstance = 0;
    // What open(2) or connect(2) takes: /dev/hidrawN, or the bus's N.sock.
    std::string DevicePath;

    std::uint32_t Capabilities = 0;
    std::string DeviceClass;  // the HID parent's subsystem, "hid"
    std::string ClassGUID;
    std::vector<std::string> CompatibleIDs;  // the HID parent's MODALIAS
    std::uint32_t ConfigFlags = 0;
    std::string DeviceDescr;              // the HID parent's HID_NAME
    std::string Driver;                   // the HID parent's driver, e.g. "hid-generic"
    std::string FriendlyName;             // the USB parent's product
    std::vector<std::string> HardwareID;  // the HID parent's HID_ID
    std::vector<std::string> LowerFilters;
    std::string Mfg;  // the USB parent's manufacturer
    std::vector<std::string> UpperFilters;
    std::string Address;
    std::uint32_t BusNumber = 0;
    std::string BusType;
    std::string Characteristics;
    std::uint32_t DevType = 0;
    std::string EnumeratorName;
    std::uint32_t Exclusive = 0;
    std::uint32_t LegacyBusType = 0;
    std::string LocationInfo;    // the HID parent's HID_PHYS
    std::string PhysDevObjName;  // the hidraw node's sysfs path
    std::string SecuritySDS;
    std::string Service;
    std::uint32_t UINumber = 0;
    std::string UINumberFormat;

    // Linux only: the HID parent's HID_UNIQ, the USB parent's serial and
    // bcdDevice (hex text as sysfs gives it).
    std::string HidUniq;
    std::string SerialNumber;
    std::string BcdDevice;

    // Where the unit sits: the USB port path (1-2.3, the USB parent's sysfs
    // name) or the virtual bus's port name. It stays the same when the unit
    // restarts into another mode, unlike the node and the instance.
    std::string PortPath;
    // The file that carries the unit's lock while an updater holds it (see
    // UnitLock): the hidraw node, or the virtual device's description.
    std::string LockPath;

    // Set only for a device of the virtual bus.
    std::optional<VirtualBusDescription> VirtualDevice;

    const std::vector<std::string>& GetCompatibleIDs() const { return CompatibleIDs; }
    const std::vector<std::string>& GetHardwareID() const { return HardwareID; }
    const std::vector<std::string>& GetLowerFilters() const { return LowerFilters; }
    const std::vector<std::string>& GetUpperFilters() const { return UpperFilters; }
};
