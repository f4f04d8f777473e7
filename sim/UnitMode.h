#pragma once

#include <cstdint>

// The unit runs either its normal firmware or its boot loader, and shows
// itself under a different product ID in each.
enum class UnitMode { Run, Update };

inline constexpr std::uint16_t kUnitVendorId = 0x0168;
inline constexpr std::uint16_t kRunProductId = 0x0821;
inline constexpr std::uint16_t kUpdateProductId = 0x0904;

inline constexpr std::uint16_t ProductIdFor(UnitMode mode) {
    return mode == UnitMode::Run ? kRunProductId : kUpdateProductId;
}

inline constexpr const char* ModeName(UnitMode mode) {
    return mode == UnitMode::Run ? "run" : "update";
}
