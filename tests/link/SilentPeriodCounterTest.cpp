#include "link/SilentPeriodCounter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The silent periods (counted from 1) after which a time-out is reported.
std::vector<int> ReportedPeriods(SilentPeriodCounter& counter, std::uint8_t code, int periods) {
    std::vector<int> reported;
    for (int p = 1; p <= periods; ++p) {
        if (counter.SilentPeriod(code)) reported.push_back(p);
    }
    return reported;
}

TEST(SilentPeriodCounter, ReportsOnTheSeventhSilentPeriodAndEverySeventhAfter) {
    SilentPeriodCounter counter;
    counter.FrameWentOut();
    EXPECT_EQ(ReportedPeriods(counter, 0x10, 21), (std::vector<int>{7, 14, 21}));
}

TEST(SilentPeriodCounter, CodeFiveIsReportedOnTheThirdPeriod) {
    SilentPeriodCounter counter;
    counter.FrameWentOut();
    EXPECT_EQ(ReportedPeriods(counter, SilentPeriodCounter::kPromptTimeoutCode, 9),
              (std::vector<int>{3, 6, 9}));
}

TEST(SilentPeriodCounter, OnlyAFrameGoingOutStartsTheCountAgain) {
    SilentPeriodCounter counter;
    counter.FrameWentOut();
    EXPECT_TRUE(ReportedPeriods(counter, 0x10, 5).empty());
    counter.FrameWentOut();
    // A frame in the middle of the count earns the full seven periods again.
    EXPECT_EQ(ReportedPeriods(counter, 0x10, 7), (std::vector<int>{7}));
}

}  // namespace
