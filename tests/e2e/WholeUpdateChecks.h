#pragma once

#include "e2e/UpdaterRig.h"

#include <cstdint>
#include <string>

// The traffic line of the command that closes a finished update (code 0x04).
inline constexpr const char* kClosingCommandLine = "W 00  10 02 00 01 01 04 10 03 05 ";
// The traffic line of the unit-type query, the first write of a run-mode start.
inline constexpr const char* kUnitTypeQueryLine = "W 00  10 02 00 01 01 10 10 03 11 ";

// The program-data blocks SendBootStep makes for an image of this many bytes:
// Start Program carries the first 48, each block up to 56 more.
int McuDataBlocks(std::int32_t imageLength);

// After an update that reported " Program OK !! ": everything the user saw on
// the way, the closing command, and what the unit holds, against the image
// pair the update was expected to choose. Failures are reported through
// GoogleTest with context; call it with ASSERT_NO_FATAL_FAILURE or as is.
void ExpectWholeUpdate(UpdaterRig& rig, bool expectImageB);
