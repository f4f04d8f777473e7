#include "sim/UnitIdentity.h"

const std::vector<std::uint8_t>& UnitReportDescriptor() {
    // clang-format off
    static const std::vector<std::uint8_t> kDescriptor = {
        0x06, 0x00, 0xFF,  // Usage Page (Vendor 0xFF00)
        0x09, 0x01,        // Usage (0x01)
        0xA1, 0x01,        // Collection (Application)
        0x15, 0x00,        //   Logical Minimum (0)
        0x26, 0xFF, 0x00,  //   Logical Maximum (255)
        0x75, 0x08,        //   Report Size (8)
        0x95, 0x40,        //   Report Count (64)
        0x09, 0x02,        //   Usage (0x02)
        0x81, 0x02,        //   Input (Data, Variable, Absolute)
        0x95, 0x40,        //   Report Count (64)
        0x09, 0x03,        //   Usage (0x03)
        0x91, 0x02,        //   Output (Data, Variable, Absolute)
        0xC0,              // End Collection
    };
    // clang-format on
    return kDescriptor;
}

VirtualDeviceIdentity UnitIdentity(const UnitOptions& options, UnitMode mode) {
    VirtualDeviceIdentity id;
    id.vendor = kUnitVendorId;
    id.product = ProductIdFor(mode);
    id.version = mode == UnitMode::Run ? 0x0104 : 0x0100;
    id.manufacturer = options.manufacturer;
    id.productName =
        mode == UnitMode::Run ? options.productName : options.productName + " boot loader";
    id.serial = options.serial;
    id.reportDescriptor = UnitReportDescriptor();
    return id;
}
