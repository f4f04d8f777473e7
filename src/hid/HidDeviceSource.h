#pragma once

#include <string>

// Where the device controller takes its devices from; chosen when the
// controller is created.
struct HidDeviceSource {
    enum Kind {
        System,      // hidraw nodes found through udev
        VirtualBus,  // devices attached to a virtual bus directory
    };
    Kind kind = System;
    std::string busDir;  // VirtualBus only
};
