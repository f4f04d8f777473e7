#pragma once

#include "images/McuImageLayout.h"

#include <array>
#include <string_view>

// Both MCU images as Intel HEX record lines, image A first, then image B
// (see McuImageLayout.h). Each line is one record without a line terminator.
// The table is generated at build time from the firmware files and checked
// against the layout before it is compiled.
extern const std::array<std::string_view, kMcuHexLineCount> mcuHexLines;
