#pragma once

#include "firmware/tool/FirmwareProblem.h"
#include "images/McuImageLayout.h"

#include <string>
#include <vector>

// Checks one MCU image file, one Intel HEX record a line, against its layout:
// the line count, each record's form (upper-case hex, byte count, checksum,
// at most 43 characters) and the record kinds, order and addresses.
std::vector<FirmwareProblem> CheckMcuHexLines(const std::vector<std::string>& lines,
                                              const McuImageLayout& layout);
