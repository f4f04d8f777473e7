#pragma once

#include "ProtocolBudget.h"
#include "TimedChildRun.h"

#include <string>
#include <vector>

// What one timed run of the headless program shows, laid next to the
// protocol's budget.
struct UpdateTimeline {
    using Ms = ProtocolBudget::Ms;

    std::string error;  // a milestone or a step that could not be found
    // Same order and meaning as ProtocolBudget::segments.
    std::vector<Ms> segments;
    Ms total{};
    // Per gated boot step, from the traffic log: from the block's write to
    // the reply the gate let through, less the step's protocol wait; and
    // from that reply to the next block's write.
    std::vector<Ms> gateExcess;
    std::vector<Ms> handOver;
    int staleRepliesDropped = 0;  // replies to the block before, let through and dropped
};

UpdateTimeline ReadTimeline(const TimedChildResult& run, const ProtocolBudget& budget);
