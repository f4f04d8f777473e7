#pragma once

#include "sim/ParameterBlock.h"
#include "sim/UnitClock.h"
#include "sim/UnitMode.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Descriptions the unit can report. The updater reads characters 1..6 as the
// model, 9..12 as the version and 13 as the image-B marker of a long text (22
// characters or more), and characters 13..20 as a build date in a short one.
namespace descriptions {
inline constexpr const char* kImageB = "KESTRA-V0104P-VIRTUAL-UNIT";
inline constexpr const char* kImageA = "KESTRA-V0104Q-VIRTUAL-UNIT";
inline constexpr const char* kTooOld = "KESTRA-V0103P-VIRTUAL-UNIT";
inline constexpr const char* kTooNew = "KESTRA-V0105P-VIRTUAL-UNIT";
inline constexpr const char* kWrongModel = "KESTRO-V0104P-VIRTUAL-UNIT";
inline constexpr const char* kShortOldDate = "KESTRA R1.0 20200101";  // image A
inline constexpr const char* kShortNewDate = "KESTRA R1.0 20210301";  // image B
}  // namespace descriptions

inline constexpr std::uint8_t kKestraUnitType = 0x13;

// How long things take. The defaults are those of a healthy unit, well inside
// the host's reply-gate delays.
struct UnitTiming {
    using Duration = UnitClock::Duration;
    // From leaving the bus to showing up again in the other mode.
    Duration reenumerationDelay = std::chrono::milliseconds(1500);
    // From the command that restarts the unit to its leaving the bus.
    Duration leaveDelay = std::chrono::milliseconds(5);
    // The boot loader's interrupt endpoint: its latest reply goes out this often.
    Duration pollInterval = std::chrono::milliseconds(1);
    // Until a boot block's reply replaces the one before.
    Duration stepProcessing = std::chrono::milliseconds(2);
    Duration dataProcessing = std::chrono::milliseconds(2);
    Duration startProgramProcessing = std::chrono::milliseconds(150);  // the flash erase
    // Until the normal firmware's reply to a framed command goes out.
    Duration runReplyDelay = std::chrono::microseconds(200);
    // Off: the boot loader sends each reply once instead of on every poll.
    bool streamReplies = true;
};

// Ways to make the unit misbehave, for the updater's failure paths.
struct UnitFaults {
    // Boot blocks count from 0 each time the unit shows up in update mode
    // (Connect is block 0, the first Sync block 1, ...).
    std::optional<std::size_t> wrongEchoAtBootBlock;  // echo off by one
    std::optional<std::size_t> leaveBusAtBootBlock;   // leaves without a reply
    bool rejoinAfterLeaving = false;                  // ... and comes back in update mode
    // Commands count from 1 over the unit's life, in both modes; those after
    // this one get no reply at all, and the boot loader stops streaming.
    std::optional<std::size_t> silentAfterCommand;
    // From this boot block on (in every update-mode attachment) the boot
    // loader answers nothing and stops streaming.
    std::optional<std::size_t> silentFromBootBlock;
    // Every run-mode reply with this code goes out twice.
    std::optional<std::uint8_t> duplicateReplyCode;
    // Bytes sent in front of every run-mode reply frame, in the same report.
    std::vector<std::uint8_t> junkBeforeFrame;
    // The reply to a request for this parameter row carries wrongRowNumber
    // as its row number (with the requested row's data).
    std::optional<std::uint8_t> wrongRowForRequest;
    std::uint8_t wrongRowNumber = 11;
};

struct UnitOptions {
    // Bus file names: DIR/<deviceName>.sock and .dev.
    std::string deviceName = "kestra";
    std::string manufacturer = "Virtual Audio Works";
    std::string productName = "KESTRA virtual unit";
    std::string serial = "VKU-000001";

    UnitMode startMode = UnitMode::Run;
    std::uint8_t unitType = kKestraUnitType;
    std::string description = descriptions::kImageB;
    // What the unit reports once it runs firmware it was given; unset keeps
    // the description it had.
    std::optional<std::string> descriptionAfterUpdate;

    std::uint32_t parameterSeed = 0x4B455354;
    // Given byte for byte instead of from the seed.
    std::optional<ParameterBlock::Bytes> parameterBytes;

    // What the boot loader reports about itself.
    std::uint8_t bootFirmwareVersion = 0x21;
    std::uint32_t deviceId = 0x08210168;
    std::uint32_t configWord1 = 0xFFFF0F7F;
    std::uint32_t configWord2 = 0x0000FFFE;

    UnitTiming timing;
    UnitFaults faults;
};

// A unit that restarts and answers quickly, for tests that should not wait
// for a real unit's re-enumeration.
UnitTiming FastTiming();

// Empty when the options describe a unit that can exist; otherwise what is wrong.
std::string ValidateOptions(const UnitOptions& options);

// The unit's parameter block as the options define it (options must be valid).
ParameterBlock MakeParameterBlock(const UnitOptions& options);
