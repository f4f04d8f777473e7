#pragma once

#include <cstdint>

// Where the update workflow stands. The numbers are fixed: 2..10 are the boot
// loader's steps in the order they are sent.
enum class UpdateStep : std::uint32_t {
    Idle = 0,
    RunMode = 1,
    Connect = 2,
    SyncPackage = 3,
    GetFirmwareVersion = 4,
    GetDeviceId = 5,
    ReadConfig = 6,
    SyncProgram = 7,
    StartProgram = 8,
    ProgramData = 9,
    McuReset = 10,
};
