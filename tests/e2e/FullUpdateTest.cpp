// Whole updates from a unit in run mode, through the real workflow, link,
// HID controller and reader threads, against a virtual unit on a private bus.
#include "e2e/UpdaterRig.h"
#include "e2e/WholeUpdateChecks.h"
#include "sim/UnitScenarios.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>

using namespace std::chrono_literals;

namespace {

// A whole MCU image waits about 22 s of reply-gate delays alone.
constexpr auto kWholeUpdate = 180s;

struct FullUpdateCase {
    const char* scenario;
    bool expectImageB;
    friend std::ostream& operator<<(std::ostream& out, const FullUpdateCase& c) {
        return out << c.scenario;
    }
};

class FullUpdate : public ::testing::TestWithParam<FullUpdateCase> {};

TEST_P(FullUpdate, EndsInProgramOkWithTheChosenImagesInTheUnit) {
    UnitOptions options;
    std::string error;
    ASSERT_TRUE(ApplyScenario(GetParam().scenario, &options, &error)) << error;
    // Quick restarts: this test is about the update, not the re-enumeration.
    options.timing = FastTiming();
    UpdaterRig rig(options);
    ASSERT_TRUE(rig.Start(&error)) << error;

    ASSERT_TRUE(rig.PressStart(10s)) << "the unit was not found in run mode";
    ASSERT_TRUE(rig.WaitForOutcome(kWholeUpdate))
        << "no outcome; last simple text: "
        << (rig.SimpleTexts().empty() ? "none" : rig.SimpleTexts().back().text.toStdString());
    ExpectWholeUpdate(rig, GetParam().expectImageB);

    const auto traffic = rig.TrafficLines();
    ASSERT_FALSE(traffic.empty());
    EXPECT_EQ(traffic.front(), kUnitTypeQueryLine);
}

// "healthy" reports a long description marked P (image B); "image-a" a short
// description with a build date before the image-B threshold.
INSTANTIATE_TEST_SUITE_P(ImagePairs, FullUpdate,
                         ::testing::Values(FullUpdateCase{"healthy", true},
                                           FullUpdateCase{"image-a", false}),
                         [](const auto& test) {
                             return std::string(test.param.expectImageB ? "ImageB" : "ImageA");
                         });

}  // namespace
