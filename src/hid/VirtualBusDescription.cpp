/*
 * Turns the key=value text of a device description into a VirtualBusDescription, one line at a
 * time, using small helpers for decimal, 0x-hex and hex-byte values. Parsing stops at the first
 * bad line: Fail writes the message and the parser returns nullopt. Keys already read are kept in
 * a set, which catches duplicates and, after the last line, tells whether every required key was
 * given.
 */
#include "hid/VirtualBusDescription.h"

#include <charconv>
#include <set>

namespace {

// A hidraw node refuses descriptors beyond this size, so a virtual one may
// not be longer either.
constexpr std::size_t kMaxReportDescriptorBytes = 4096;

// Gives 0 to 15 for a hex digit in either case and -1 for anything else; callers treat a negative
// result as a rejected value.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The total size of 3 to 6 allows "0x" plus 1 to 4 digits, so the result always fits 16 bits;
// "0x1A2" gives 418. Leading zeros count toward the four digits, so "0x00FF" is accepted and
// "0x000FF" is not. out is written only on success.
bool ParseHex16(std::string_view value, std::uint16_t& out) {
    if (value.size() < 3 || value.size() > 6 || value[0] != '0' ||
        (value[1] != 'x' && value[1] != 'X')) {
        return false;
    }
    unsigned result = 0;
    for (char c : value.substr(2)) {
        const int digit = HexDigit(c);
        if (digit < 0) return false;
        result = result * 16 + static_cast<unsigned>(digit);
    }
    out = static_cast<std::uint16_t>(result);
    return true;
}

// The digit scan rejects signs, blanks and "0x" before from_chars runs; from_chars then reports
// values above the 64-bit maximum, such as 18446744073709551616, as an error.
bool ParseDecimal64(std::string_view value, std::uint64_t& out) {
    if (value.empty()) return false;
    for (char c : value) {
        if (c < '0' || c > '9') return false;
    }
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), out);
    return ec == std::errc{} && end == value.data() + value.size();
}

// The digit count must be even and give at most 4096 bytes (8192 digits); "0aFf" gives {0x0A,
// 0xFF}. A bad digit part way through leaves out holding the bytes before it.
bool ParseHexBytes(std::string_view value, std::vector<std::uint8_t>& out) {
    if (value.empty() || value.size() % 2 != 0 || value.size() / 2 > kMaxReportDescriptorBytes) {
        return false;
    }
    out.clear();
    out.reserve(value.size() / 2);
    for (std::size_t i = 0; i < value.size(); i += 2) {
        const int high = HexDigit(value[i]);
        const int low = HexDigit(value[i + 1]);
        if (high < 0 || low < 0) return false;
        out.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return true;
}

// Always returns false; error may be null, in which case the message is dropped.
bool Fail(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
    return false;
}

}  // namespace

std::optional<VirtualBusDescription> ParseVirtualBusDescription(std::string_view text,
                                                                std::string* error) {
    // The size limit is checked before any line is read, so an oversized text reports only its
    // size.
    if (text.size() > kMaxVirtualBusDescriptionBytes) {
        Fail(error, "the description is larger than " +
                        std::to_string(kMaxVirtualBusDescriptionBytes) + " bytes");
        return std::nullopt;
    }
    VirtualBusDescription description;
    // std::less<> lets the required-key check look keys up by string_view without building a
    // string.
    std::set<std::string, std::less<>> seen;
    // Counts blank lines too, so the reported number matches the line in the file.
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // With no newline left, find gives npos, the whole rest becomes the line and text becomes
        // empty, ending the loop. A final '\n' also leaves text empty, so no extra empty line is
        // counted.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Accepts CRLF endings; a line holding only '\r' becomes empty and is skipped.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;

        const std::string where = "line " + std::to_string(lineNumber);
        // Splits at the first '=', so a value may itself contain '='. The key is not trimmed:
        // "vendor = 0x1" gives key "vendor ", which is unknown and skipped, and the parse then
        // fails with no 'vendor' line.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            Fail(error, where + ": no '=' between key and value");
            return std::nullopt;
        }
        const std::string_view key = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        // Duplicates are refused for every key, unknown ones and an empty key included.
        if (!seen.insert(std::string(key)).second) {
            Fail(error, where + ": key '" + std::string(key) + "' given twice");
            return std::nullopt;
        }
        // Unknown keys match no branch and leave ok true, which is how they are skipped.
        bool ok = true;
        if (key == "instance") {
            ok = ParseDecimal64(value, description.instance);
        } else if (key == "vendor") {
            ok = ParseHex16(value, description.vendor);
        } else if (key == "product") {
            ok = ParseHex16(value, description.product);
        } else if (key == "version") {
            ok = ParseHex16(value, description.version);
        } else if (key == "manufacturer") {
            // The text fields are taken verbatim, with no decoding or trimming.
            description.manufacturer = value;
        } else if (key == "product_name") {
            description.productName = value;
        } else if (key == "serial") {
            description.serial = value;
        } else if (key == "report_descriptor") {
            ok = ParseHexBytes(value, description.reportDescriptor);
        }
        if (!ok) {
            Fail(error, where + ": bad value for '" + std::string(key) + "'");
            return std::nullopt;
        }
    }
    // Required keys are checked only after all lines, so a bad line is reported before a missing
    // key; text keys that never appear keep their empty defaults.
    for (const char* required : {"instance", "vendor", "product", "version", "report_descriptor"}) {
        if (seen.find(std::string_view(required)) == seen.end()) {
            Fail(error, std::string("no '") + required + "' line");
            return std::nullopt;
        }
    }
    return description;
}
