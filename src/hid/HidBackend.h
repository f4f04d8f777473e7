#pragma once

#include "hid/HidChangeFeed.h"
#include "hid/HidDeviceInfo.h"
#include "hid/HidTypes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// One source of HID devices: how they are listed, watched, opened and
// described. Report I/O itself is the same for every source (HidFile).
//
// Threads: Scan and OpenChangeFeed run on the window's thread. The const
// operations keep no state and may run on any thread: a device opens its
// node from the link's worker when that writes.
class HidBackend {
  public:
    enum class Access {
        ReadWrite,  // the node's synchronous handle
        QueryOnly,  // the same when read+write is refused: attributes only
        ReadOnly,   // the reader's handle
        WriteOnly,  // the overlapped write handle
    };
    enum class StringKind { Manufacturer, Product, SerialNumber };

    virtual ~HidBackend() = default;

    // The devices present now, in a stable order, or nullopt when the source
    // could not be listed this time (a udev hiccup): that says nothing about
    // which devices are there, so the caller keeps what it knew.
    virtual std::optional<std::vector<std::unique_ptr<HidDeviceInfo>>> Scan() = 0;

    // A feed of change notifications, or nullptr when the source cannot be
    // watched (the first scan still runs).
    virtual std::unique_ptr<HidChangeFeed> OpenChangeFeed() = 0;

    // A new descriptor on the device's node, or -1 with errno set. Fails with
    // ENODEV when the node now belongs to another attachment than the one the
    // description was made from, so a stale device never reads a newcomer's
    // reports.
    virtual int Open(const HidDeviceInfo& info, Access access) const = 0;

    virtual bool GetAttributes(int fd, const HidDeviceInfo& info,
                               HIDD_ATTRIBUTES& attributes) const = 0;

    // The parsed report descriptor, or nullptr when it cannot be read or
    // parsed.
    virtual std::unique_ptr<const ParsedReportDescriptor> GetPreparsedData(
        int fd, const HidDeviceInfo& info) const = 0;

    // A device string into a HID string buffer (UTF-16, zero-terminated).
    virtual bool GetString(StringKind kind, int fd, const HidDeviceInfo& info, void* buffer,
                           std::uint32_t length) const = 0;

    // Feature reports, byte 0 the report ID.
    virtual bool GetFeature(int fd, void* report, std::uint32_t length) const = 0;
    virtual bool SetFeature(int fd, const void* report, std::uint32_t length) const = 0;
};
