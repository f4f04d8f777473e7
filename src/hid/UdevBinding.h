#pragma once

#include "hid/BoundEntry.h"
#include "hid/LibraryHandle.h"

#include <libudev.h>

#include <string>

// The device-setup library of this platform: libudev, bound at run time so
// the updater starts (with an empty device list) on a system without it.
//
// Only the types come from libudev's header; every call goes through the
// table below, filled by name when the library is loaded. The table is all
// or nothing: when one name is missing, the library is released again and
// every entry is empty.
//
// Threads: loading and releasing happen on the window's thread while the
// device controller is created and destroyed; the entries are called only on
// the window's thread (scans and the device-change monitor).

// X-list of every libudev function the HID layer calls, in lookup order.
#define KESTRA_UDEV_ENTRIES(X)                         \
    X(udev_new)                                        \
    X(udev_unref)                                      \
    X(udev_enumerate_new)                              \
    X(udev_enumerate_unref)                            \
    X(udev_enumerate_add_match_subsystem)              \
    X(udev_enumerate_scan_devices)                     \
    X(udev_enumerate_get_list_entry)                   \
    X(udev_list_entry_get_next)                        \
    X(udev_list_entry_get_name)                        \
    X(udev_device_new_from_syspath)                    \
    X(udev_device_unref)                               \
    X(udev_device_get_devnode)                         \
    X(udev_device_get_sysname)                         \
    X(udev_device_get_syspath)                         \
    X(udev_device_get_subsystem)                       \
    X(udev_device_get_driver)                          \
    X(udev_device_get_parent_with_subsystem_devtype)   \
    X(udev_device_get_property_value)                  \
    X(udev_device_get_sysattr_value)                   \
    X(udev_monitor_new_from_netlink)                   \
    X(udev_monitor_filter_add_match_subsystem_devtype) \
    X(udev_monitor_enable_receiving)                   \
    X(udev_monitor_get_fd)                             \
    X(udev_monitor_receive_device)                     \
    X(udev_monitor_unref)

struct UdevEntryTable {
#define KESTRA_UDEV_DECLARE(name) BoundEntry<decltype(::name)> name;
    KESTRA_UDEV_ENTRIES(KESTRA_UDEV_DECLARE)
#undef KESTRA_UDEV_DECLARE
};

// The one table of the program.
extern UdevEntryTable Udev;

// The library's file name; "libudev.so.1" unless a test or a packager names
// another. Takes effect at the next load that really opens the library.
void SetSetupApiLibraryName(const std::string& name);

// Takes one reference. The first reference loads the library and binds the
// table; later ones only count and return true. A failed load leaves no
// reference behind.
bool LoadSetupApi();

// Gives one reference back; the last one releases the library and empties
// the table.
void UnloadSetupApi();

bool IsSetupApiLoaded();
LibraryHandle GetSetupApiModuleHandle();
int SetupApiLoadCount();

// The version in the bound library's real file name ("1.7.5" for
// libudev.so.1.7.5), or empty when it is not loaded or has none.
std::string SetupApiLibraryVersion();
