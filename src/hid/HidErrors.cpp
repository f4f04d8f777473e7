/*
 * Turns HID status codes into exceptions. HidCheck lets the success status through and passes any
 * other status to HidError. HidError throws HidClientError only when HidErrorString produces text
 * for the status, so a status outside the HID facility, or one with neither top severity bit set,
 * is returned without a throw.
 */
#include "hid/HidErrors.h"

#include <array>
#include <cstdio>
#include <utility>

namespace {

constexpr std::uint32_t kHidStatusSuccess = 0x00110000;
constexpr std::uint32_t kHidFacility = 0x11;

constexpr std::array<std::pair<std::uint32_t, const char*>, 18> kTexts{{
    {0x80110001, "device not plugged in"},
    {0xC0110001, "invalid preparsed data"},
    {0xC0110002, "invalid report type"},
    {0xC0110003, "invalid report length"},
    {0xC0110004, "usage not found"},
    {0xC0110005, "value out of range"},
    {0xC0110006, "bad logical or physical values"},
    {0xC0110007, "buffer too small"},
    {0xC0110008, "internal error"},
    {0xC0110009, "8042 key translation impossible"},
    {0xC011000A, "incompatible report ID"},
    {0xC011000B, "not a value array"},
    {0xC011000C, "is a value array"},
    {0xC011000D, "data index not found"},
    {0xC011000E, "data index out of range"},
    {0xC011000F, "button not pressed"},
    {0xC0110010, "report does not exist"},
    {0xC0110020, "not implemented"},
}};

}  // namespace

// A status that is not success but yields no text, such as 0x00110001 (HID facility, top two bits
// clear), is returned as it is rather than thrown.
std::uint32_t HidCheck(std::uint32_t status) {
    if (status != kHidStatusSuccess) HidError(status);
    return status;
}

bool HidCheck(bool value) {
    if (!value) throw HidClientError("HID Error: a boolean function failed");
    return value;
}

std::uint32_t HidError(std::uint32_t status) {
    const std::string text = HidErrorString(status);
    if (!text.empty()) throw HidClientError(text);
    return status;
}

std::string HidErrorString(std::uint32_t status) {
    // Example: 0xC0110004 has facility (0xC0110004 >> 16) & 0xFF = 0x11 and its top bits set, so
    // the table gives "HID Error: usage not found". A HID-facility error that is not in the table,
    // such as 0xC0110099, gives "HID Error: unknown HID error c0110099".
    const bool hidFacility = ((status >> 16) & 0xFF) == kHidFacility;
    const bool warningOrError = (status & 0xC0000000) != 0;
    if (!hidFacility || !warningOrError) return {};
    for (const auto& [code, text] : kTexts) {
        if (code == status) return std::string("HID Error: ") + text;
    }
    // The fixed text plus at most eight hex digits and the terminator is 27 characters, so 48
    // bytes always fit.
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "unknown HID error %x", status);
    return std::string("HID Error: ") + buffer;
}
