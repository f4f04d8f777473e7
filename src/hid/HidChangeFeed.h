#pragma once

// A source of device-change notifications that a descriptor can wake: the
// udev monitor's netlink socket, or an inotify watch on a virtual bus.
// Window's thread only.
class HidChangeFeed {
  public:
    virtual ~HidChangeFeed() = default;

    // The descriptor that becomes readable when events wait.
    virtual int Fd() const = 0;

    // Takes every waiting event; true when at least one concerns the devices
    // (a batch of such events is one device-change notification).
    virtual bool Drain() = 0;
};
