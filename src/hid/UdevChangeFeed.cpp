/*
 * Sets up a udev monitor that hears only hidraw devices and hands out its descriptor, so the
 * caller can wait for it to become readable and then call Drain. Open makes the context, then the
 * monitor, then turns on receiving; on any failure it releases whatever it had made, so a nullptr
 * result holds nothing. The destructor releases the monitor before the context.
 */
#include "hid/UdevChangeFeed.h"

#include "hid/UdevBinding.h"

std::unique_ptr<UdevChangeFeed> UdevChangeFeed::Open() {
    if (!IsSetupApiLoaded()) return nullptr;
    udev* context = Udev.udev_new.get()();
    if (context == nullptr) return nullptr;
    udev_monitor* monitor = Udev.udev_monitor_new_from_netlink.get()(context, "udev");
    if (monitor == nullptr ||
        Udev.udev_monitor_filter_add_match_subsystem_devtype.get()(monitor, "hidraw", nullptr) <
            0 ||
        Udev.udev_monitor_enable_receiving.get()(monitor) < 0) {
        if (monitor != nullptr) Udev.udev_monitor_unref.get()(monitor);
        Udev.udev_unref.get()(context);
        return nullptr;
    }
    const int fd = Udev.udev_monitor_get_fd.get()(monitor);
    if (fd < 0) {
        Udev.udev_monitor_unref.get()(monitor);
        Udev.udev_unref.get()(context);
        return nullptr;
    }
    return std::unique_ptr<UdevChangeFeed>(new UdevChangeFeed(context, monitor, fd));
}

UdevChangeFeed::UdevChangeFeed(udev* context, udev_monitor* monitor, int fd)
    : context_(context), monitor_(monitor), fd_(fd) {}

UdevChangeFeed::~UdevChangeFeed() {
    // The controller drops its feed before it releases libudev.
    if (auto* unrefMonitor = Udev.udev_monitor_unref.get()) unrefMonitor(monitor_);
    if (auto* unref = Udev.udev_unref.get()) unref(context_);
}

int UdevChangeFeed::Fd() const { return fd_; }

bool UdevChangeFeed::Drain() {
    // The monitor's socket is non-blocking, so this ends when none is left.
    bool any = false;
    // Each event's device is released at once; the caller learns only that something changed, and
    // rescans.
    while (udev_device* device = Udev.udev_monitor_receive_device.get()(monitor_)) {
        Udev.udev_device_unref.get()(device);
        any = true;
    }
    return any;
}
