/*
 * Decides per silent period whether a reply time-out is due.
 */
#include "link/SilentPeriodCounter.h"

bool SilentPeriodCounter::SilentPeriod(std::uint8_t lastFrameCode) {
    if (idleCount_ < idleLimit_) {
        pastLimit_ = 0;
        ++idleCount_;
        return false;
    }
    // With limit 2, true on the 7th period, or on the 3rd for code 0x05.
    if (pastLimit_ > 3 || lastFrameCode == kPromptTimeoutCode) {
        idleCount_ = 0;
        return true;
    }
    ++pastLimit_;
    return false;
}
