#pragma once

#include "hid/HidBackend.h"

// The system's HID devices: hidraw nodes listed and watched through the bound
// libudev (UdevBinding), described and queried through the bound HID
// function table (HidBinding).
class HidrawBackend final : public HidBackend {
  public:
    std::optional<std::vector<std::unique_ptr<HidDeviceInfo>>> Scan() override;
    std::unique_ptr<HidChangeFeed> OpenChangeFeed() override;

    int Open(const HidDeviceInfo& info, Access access) const override;
    bool GetAttributes(int fd, const HidDeviceInfo& info,
                       HIDD_ATTRIBUTES& attributes) const override;
    std::unique_ptr<const ParsedReportDescriptor> GetPreparsedData(
        int fd, const HidDeviceInfo& info) const override;
    bool GetString(StringKind kind, int fd, const HidDeviceInfo& info, void* buffer,
                   std::uint32_t length) const override;
    bool GetFeature(int fd, void* report, std::uint32_t length) const override;
    bool SetFeature(int fd, const void* report, std::uint32_t length) const override;
};
