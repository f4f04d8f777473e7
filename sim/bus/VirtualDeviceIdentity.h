#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a host learns about a virtual device before it opens it: the fields of
// the bus's N.dev file.
struct VirtualDeviceIdentity {
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::uint16_t version = 0;
    std::string manufacturer;
    std::string productName;
    std::string serial;
    std::vector<std::uint8_t> reportDescriptor;
};

// The text of N.dev for one attachment: one key=value a line, numbers in
// 0x-hex, the descriptor as hex digits without blanks. Returns false (and
// says why) when a string cannot be written as one line.
bool FormatDeviceFile(const VirtualDeviceIdentity& identity, std::uint64_t instance,
                      std::string* text, std::string* error);
