#pragma once

#include "hid/HidChangeFeed.h"

#include <memory>

struct udev;
struct udev_monitor;

// hidraw nodes coming and going, from a udev monitor (netlink, after udev's
// rules have run, so a new node already has its permissions).
class UdevChangeFeed final : public HidChangeFeed {
  public:
    // nullptr when libudev is not bound or the monitor cannot be set up.
    static std::unique_ptr<UdevChangeFeed> Open();
    ~UdevChangeFeed() override;

    int Fd() const override;
    bool Drain() override;

  private:
    UdevChangeFeed(udev* context, udev_monitor* monitor, int fd);

    udev* context_;
    udev_monitor* monitor_;
    int fd_;
};
