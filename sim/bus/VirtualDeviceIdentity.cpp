/*
 * Turns a VirtualDeviceIdentity and an attachment number into the key=value text of a device file.
 * It first checks the three strings, then writes the instance, the three numbers in hex, the
 * strings and the descriptor as hex digits. One table of keys drives both the check and the
 * output, so the strings always appear in the order manufacturer, product_name, serial.
 */
#include "sim/bus/VirtualDeviceIdentity.h"

#include <cstdio>

namespace {

bool FitsOneLine(const std::string& value) {
    // The explicit length of 3 keeps the NUL in the search set; built from the literal alone, the
    // string would stop before it.
    return value.find_first_of(std::string("\n\r\0", 3)) == std::string::npos;
}

std::string Hex16(std::uint16_t value) {
    char text[8];
    // The 8-byte buffer fits "0x" plus four digits and the terminator: 0x2a gives "0x002a".
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

}  // namespace

bool FormatDeviceFile(const VirtualDeviceIdentity& identity, std::uint64_t instance,
                      std::string* text, std::string* error) {
    // The entries hold references to identity's strings, so the table is only valid during this
    // call.
    const struct {
        const char* key;
        const std::string& value;
    } strings[] = {{"manufacturer", identity.manufacturer},
                   {"product_name", identity.productName},
                   {"serial", identity.serial}};
    for (const auto& s : strings) {
        if (!FitsOneLine(s.value)) {
            // error may be null; text is left untouched on failure.
            if (error) *error = std::string("the ") + s.key + " text holds a line break or NUL";
            return false;
        }
    }

    static constexpr char kDigits[] = "0123456789abcdef";
    std::string descriptor;
    descriptor.reserve(identity.reportDescriptor.size() * 2);
    for (std::uint8_t b : identity.reportDescriptor) {
        // High nibble first, lower-case: byte 0x5A becomes "5a".
        descriptor += kDigits[b >> 4];
        descriptor += kDigits[b & 0x0F];
    }

    std::string out;
    out += "instance=" + std::to_string(instance) + "\n";
    out += "vendor=" + Hex16(identity.vendor) + "\n";
    out += "product=" + Hex16(identity.product) + "\n";
    out += "version=" + Hex16(identity.version) + "\n";
    for (const auto& s : strings) out += std::string(s.key) + "=" + s.value + "\n";
    out += "report_descriptor=" + descriptor + "\n";
    *text = std::move(out);
    return true;
}
