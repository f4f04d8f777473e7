/*
 * Checks unit options and builds what depends on them. ValidateOptions returns the first problem
 * it finds as text, or an empty string when there is none. MakeParameterBlock turns options into a
 * parameter block, and FastTiming gives short delays for tests. The description checks keep each
 * text within what one report's payload can carry.
 */
#include "sim/UnitOptions.h"

#include "sim/RunFrame.h"

#include <chrono>

namespace {

// Longer junk would leave too little of a report for the frame behind it.
constexpr std::size_t kMaxJunkBytes = 16;

// An empty result means the text fits. Otherwise the message names the field through what and
// gives both lengths.
std::string CheckDescription(const char* what, const std::string& text) {
    if (text.size() > runframe::kMaxPayloadBytes) {
        return std::string(what) + " is " + std::to_string(text.size()) +
               " characters; one report carries at most " +
               std::to_string(runframe::kMaxPayloadBytes);
    }
    return std::string();
}

}  // namespace

// Only five delays are shortened; runReplyDelay, pollInterval and streamReplies keep their
// defaults.
UnitTiming FastTiming() {
    using std::chrono::milliseconds;
    UnitTiming t;
    t.reenumerationDelay = milliseconds(20);
    t.leaveDelay = milliseconds(2);
    t.stepProcessing = milliseconds(1);
    t.dataProcessing = milliseconds(1);
    t.startProgramProcessing = milliseconds(5);
    return t;
}

std::string ValidateOptions(const UnitOptions& options) {
    if (auto e = CheckDescription("the description", options.description); !e.empty()) return e;
    if (options.descriptionAfterUpdate) {
        auto e =
            CheckDescription("the description after an update", *options.descriptionAfterUpdate);
        if (!e.empty()) return e;
    }
    if (options.parameterBytes) {
        std::string error;
        if (!ParameterBlock::FromBytes(*options.parameterBytes, &error)) return error;
    }
    const UnitTiming& t = options.timing;
    const UnitClock::Duration zero{0};
    if (t.reenumerationDelay < zero || t.leaveDelay < zero || t.stepProcessing < zero ||
        t.dataProcessing < zero || t.startProgramProcessing < zero || t.runReplyDelay < zero) {
        return "a delay is negative";
    }
    // The poll interval matters only while the boot loader streams replies, so it is checked only
    // then.
    if (t.streamReplies && t.pollInterval < std::chrono::microseconds(100)) {
        return "the poll interval must be at least 0.1 ms";
    }
    if (options.faults.junkBeforeFrame.size() > kMaxJunkBytes) {
        return "at most " + std::to_string(kMaxJunkBytes) + " junk bytes fit before a frame";
    }
    if (options.deviceName.empty()) return "the device name is empty";
    return std::string();
}

// Uses the given bytes when they parse and the seed otherwise. With options that passed
// validation, the seed is used only when no bytes were given.
ParameterBlock MakeParameterBlock(const UnitOptions& options) {
    if (options.parameterBytes) {
        if (auto block = ParameterBlock::FromBytes(*options.parameterBytes, nullptr)) {
            return *block;
        }
    }
    return ParameterBlock::FromSeed(options.parameterSeed);
}
