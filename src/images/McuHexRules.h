#pragma once

#include "images/FirmwareProblem.h"
#include "images/McuImageLayout.h"

#include <string>
#include <vector>

// Which hex digits a record may use. The embedded tables keep upper case; an
// image set read at run time goes to the decoder, which reads either case.
enum class HexDigitCase { Upper, Either };

// Checks one MCU image file, one Intel HEX record a line, against its layout:
// the line count, each record's form (hex digits, byte count, checksum, at
// most 43 characters) and the record kinds, order and addresses.
std::vector<FirmwareProblem> CheckMcuHexLines(const std::vector<std::string>& lines,
                                              const McuImageLayout& layout,
                                              HexDigitCase digits = HexDigitCase::Upper);
