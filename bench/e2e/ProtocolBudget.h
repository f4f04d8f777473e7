#pragma once

#include "sim/UnitOptions.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// The delays a whole update cannot avoid: the reply-gate delay of every boot
// step (or the boot loader's processing time where that is longer), the
// workflow's timers, the unit's restarts and its reply times in run mode.
// Everything else an update takes is the updater's and the desktop's own.
struct ProtocolBudget {
    using Ms = std::chrono::duration<double, std::milli>;

    struct Segment {
        std::string name;
        Ms protocol{};
        std::string how;  // what the figure is made of
    };

    std::int32_t mcuImageLength = 0;
    int mcuDataBlocks = 0;
    std::int32_t dspImageLength = 0;
    int dspBlocks = 0;
    // The gate (or longer processing) each gated boot step waits, in the
    // order the blocks go out: UpdateStep::Connect .. Start Program, then the data blocks.
    std::vector<Ms> stepWaits;
    // In the order of UpdateTimeline's segments.
    std::vector<Segment> segments;

    Ms Total() const;
};

// From the firmware the updater carries (the image pair the unit's
// description selects) and the unit's options.
ProtocolBudget MakeProtocolBudget(bool useImageB, const UnitOptions& unit, std::string* error);
