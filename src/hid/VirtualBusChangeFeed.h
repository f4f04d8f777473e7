#pragma once

#include "hid/HidChangeFeed.h"

#include <memory>
#include <string>

// Devices attaching to and detaching from a virtual bus, seen through
// inotify on its directory: names created, moved in, deleted or moved out.
// Only N.dev and N.sock count; a device's temporary files do not.
class VirtualBusChangeFeed final : public HidChangeFeed {
  public:
    // nullptr when the directory cannot be watched.
    static std::unique_ptr<VirtualBusChangeFeed> Open(const std::string& busDir);
    ~VirtualBusChangeFeed() override;

    int Fd() const override { return fd_; }
    bool Drain() override;

  private:
    explicit VirtualBusChangeFeed(int fd) : fd_(fd) {}

    int fd_;
};
