#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// Raised by the HID client helpers below for a failed HID status or call.
class HidClientError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Raised when a device object cannot be made ("device cannot be opened",
// "device cannot be identified", direct creation).
class HidManagerError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Any status other than success goes to HidError; returns the status.
std::uint32_t HidCheck(std::uint32_t status);

// A false result raises HidClientError ("HID Error: a boolean function failed").
bool HidCheck(bool value);

// Raises HidClientError with HidErrorString(status) when that text is not
// empty; otherwise returns the status.
std::uint32_t HidError(std::uint32_t status);

// "HID Error: ..." for an error or warning status of the HID facility (0x11),
// empty for anything else.
std::string HidErrorString(std::uint32_t status);
