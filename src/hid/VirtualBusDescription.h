#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a device of the virtual bus says about itself in its N.dev file: one
// key=value a line; instance in decimal (new on every attach), vendor,
// product and version in 0x-hex, manufacturer, product_name and serial as
// text, report_descriptor as hex digits without blanks.
struct VirtualBusDescription {
    std::uint64_t instance = 0;
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::uint16_t version = 0;
    std::string manufacturer;
    std::string productName;
    std::string serial;
    std::vector<std::uint8_t> reportDescriptor;
};

// The largest N.dev the host reads; a 4096-byte descriptor in hex plus the
// other lines fits many times over.
inline constexpr std::size_t kMaxVirtualBusDescriptionBytes = 64 * 1024;

// Parses the text of an N.dev file. instance, vendor, product, version and
// report_descriptor must be present; the three texts may be missing (empty).
// Unknown keys are skipped so devices may say more than this host reads.
// On failure error (when given) says which line was wrong.
std::optional<VirtualBusDescription> ParseVirtualBusDescription(std::string_view text,
                                                                std::string* error);
