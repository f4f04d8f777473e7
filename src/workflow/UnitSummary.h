#pragma once

#include <cstdint>
#include <string>

// What a person needs to tell one attached unit from another: its product
// string, its USB release number and where it is attached.
struct UnitSummary {
    std::string product;
    std::uint16_t version = 0;
    std::string port;
    bool bootLoader = false;  // found with the boot loader's product id
};
