#pragma once

#include "sim/UnitMode.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Where the unit meets its host: a virtual bus, or a test's recorder. Called
// on the unit's clock context only.
class UnitPort {
  public:
    virtual ~UnitPort() = default;
    // Shows up as a new device in the given mode; false (and why) when that fails.
    virtual bool Join(UnitMode mode, std::uint64_t* instance, std::string* error) = 0;
    virtual void Leave() = 0;
    // One 64-byte input report.
    virtual void Send(const std::uint8_t* report, std::size_t size) = 0;
};
