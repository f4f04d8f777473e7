#pragma once

#include "hid/HidUnavailableDevice.h"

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

// Raised when a device that a scan saw cannot be listed: the reason goes to
// the user (see HidUnavailableDevice).
class HidUnavailableError : public HidManagerError {
  public:
    HidUnavailableError(const std::string& what, HidUnavailableReason reason, int error)
        : HidManagerError(what), reason_(reason), error_(error) {}
    HidUnavailableReason Reason() const { return reason_; }
    int Error() const { return error_; }

  private:
    HidUnavailableReason reason_;
    int error_;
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
