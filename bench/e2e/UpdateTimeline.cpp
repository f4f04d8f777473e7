/*
 * ReadTimeline looks for seven milestone lines in the program's output, in order, and turns the
 * six gaps between them into segments that line up with the budget's. It then groups the traffic
 * log into boot-loader writes, each followed by the boot replies that came before the next write.
 * For each gated step it compares the time to the last such reply with the budget's wait. The
 * first problem found sets error and returns the partial timeline.
 */
#include "UpdateTimeline.h"

#include <algorithm>

namespace {

using Ms = UpdateTimeline::Ms;

// rfind from position 0 can only match at the start, so this is a prefix test.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Run-mode frames are framed (10 02 ...); boot-loader blocks and replies are not.
bool IsBootWrite(const std::string& line) {
    return StartsWith(line, "W ") && !StartsWith(line, "W 00  10 02 ");
}
bool IsBootRead(const std::string& line) {
    return StartsWith(line, "R ") && !StartsWith(line, "R 00  10 02 01 00 ");
}

}  // namespace

UpdateTimeline ReadTimeline(const TimedChildResult& run, const ProtocolBudget& budget) {
    UpdateTimeline t;
    // The milestones in the order they must come.
    const std::string lastDspAck = "status: Dsp Progrmming " + std::to_string(budget.dspBlocks - 1);
    const std::vector<std::string> milestones = {
        "press: Start Program", "status: Connect", "status: MCU Reset",    "panel1: Detect Run HID",
        "status: Dsp Program",  lastDspAck,        "info:  Program OK !! "};
    std::vector<std::chrono::steady_clock::duration> at;
    std::size_t next = 0;
    // Matches advance strictly in sequence. A line matching a later milestone before its
    // predecessor is ignored, and each milestone is taken at its first occurrence after the one
    // before.
    for (const TimedLine& line : run.out) {
        if (next < milestones.size() && line.text == milestones[next]) {
            at.push_back(line.at);
            ++next;
        }
    }
    if (next < milestones.size()) {
        t.error = "the program's output has no \"" + milestones[next] + "\" where expected";
        return t;
    }
    for (std::size_t i = 1; i < at.size(); ++i) {
        t.segments.push_back(std::chrono::duration_cast<Ms>(at[i] - at[i - 1]));
    }
    t.total = std::chrono::duration_cast<Ms>(at.back() - at.front());

    // Boot steps: each gated write, the replies let through after it, and
    // the next write. The last boot write (MCU Reset) waits for no reply.
    std::vector<const TimedLine*> writes;
    std::vector<std::vector<const TimedLine*>> reads;
    for (const TimedLine& line : run.traffic) {
        if (IsBootWrite(line.text)) {
            writes.push_back(&line);
            reads.emplace_back();
        } else if (IsBootRead(line.text) && !writes.empty()) {
            reads.back().push_back(&line);
        }
    }
    const std::size_t gated = budget.stepWaits.size();
    if (writes.size() != gated + 1) {
        t.error = "the traffic log holds " + std::to_string(writes.size()) +
                  " boot-loader blocks, not " + std::to_string(gated + 1);
        return t;
    }
    for (std::size_t i = 0; i < gated; ++i) {
        if (reads[i].empty()) {
            t.error = "boot step " + std::to_string(i) + " has no reply in the traffic log";
            return t;
        }
        // The last reply before the next write is taken as the one the gate let through; the
        // earlier ones count as stale. For example, three replies give two stale replies.
        const TimedLine& accepted = *reads[i].back();
        t.staleRepliesDropped += static_cast<int>(reads[i].size()) - 1;
        t.gateExcess.push_back(std::chrono::duration_cast<Ms>(accepted.at - writes[i]->at) -
                               budget.stepWaits[i]);
        // writes[i + 1] exists because the count was checked to be gated + 1.
        t.handOver.push_back(std::chrono::duration_cast<Ms>(writes[i + 1]->at - accepted.at));
    }
    return t;
}
