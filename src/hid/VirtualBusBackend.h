#pragma once

#include "hid/HidBackend.h"

#include <map>
#include <string>

// The devices of a virtual bus directory. A device named N is attached while
// both N.sock (a SOCK_SEQPACKET socket it listens on) and N.dev (its
// description, VirtualBusDescription) exist; opening it connects to N.sock,
// and each datagram is one report, exactly as read(2) and write(2) on a
// hidraw node carry it.
class VirtualBusBackend final : public HidBackend {
  public:
    // The directory is created (mode 0700) when it is missing, so it can be
    // watched before the first device attaches.
    explicit VirtualBusBackend(std::string busDir);

    const std::string& BusDir() const { return busDir_; }

    std::optional<std::vector<std::unique_ptr<HidDeviceInfo>>> Scan() override;
    std::unique_ptr<HidChangeFeed> OpenChangeFeed() override;

    int Open(const HidDeviceInfo& info, Access access) const override;
    bool GetAttributes(int fd, const HidDeviceInfo& info,
                       HIDD_ATTRIBUTES& attributes) const override;
    std::unique_ptr<const ParsedReportDescriptor> GetPreparsedData(
        int fd, const HidDeviceInfo& info) const override;
    bool GetString(StringKind kind, int fd, const HidDeviceInfo& info, void* buffer,
                   std::uint32_t length) const override;
    // The bus carries no feature reports.
    bool GetFeature(int fd, void* report, std::uint32_t length) const override;
    bool SetFeature(int fd, const void* report, std::uint32_t length) const override;

  private:
    std::string busDir_;
    // Window's thread (Scan): the last complaint per description file, so a
    // broken file is logged once and not at every scan.
    std::map<std::string, std::string> reported_;
};
