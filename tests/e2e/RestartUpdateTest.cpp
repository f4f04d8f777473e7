// Whole updates that hinge on how the unit leaves and rejoins the bus.
#include "e2e/UnitLogQueries.h"
#include "e2e/UpdaterRig.h"
#include "e2e/WholeUpdateChecks.h"
#include "sim/UnitScenarios.h"
#include "workflow/StatusBar.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

constexpr auto kWholeUpdate = 180s;

std::string LastSimpleText(const UpdaterRig& rig) {
    return rig.SimpleTexts().empty() ? "none" : rig.SimpleTexts().back().text.toStdString();
}

// A unit found in its boot loader does not answer the identity query; the
// Start button's 3-second fallback then updates it with image B.
TEST(RestartUpdate, UnitInItsBootLoaderIsUpdatedWithImageBThroughTheFallback) {
    UnitOptions options;
    std::string error;
    ASSERT_TRUE(ApplyScenario("in-boot-loader", &options, &error)) << error;
    options.timing = FastTiming();
    UpdaterRig rig(options);
    ASSERT_TRUE(rig.Start(&error)) << error;

    ASSERT_TRUE(rig.PumpUntil(
        [&] { return rig.Window().Status().PanelText(1) == "Detect Update HID"; }, 10s));
    ASSERT_TRUE(rig.PressStart(10s)) << "Start not usable with the unit in its boot loader";
    ASSERT_TRUE(rig.WaitForOutcome(kWholeUpdate)) << "no outcome; last: " << LastSimpleText(rig);
    ExpectWholeUpdate(rig, true);

    // Nothing went to the unit before the fallback ran out: its first write
    // is the UpdateStep::Connect block, and UpdateStep::Connect came no earlier than the fallback's
    // 3 s (a coarse timer may run out up to 5 % early).
    const auto traffic = rig.TrafficLines();
    ASSERT_FALSE(traffic.empty());
    EXPECT_EQ(traffic.front().rfind("W 00  80 00 00 00 01 ", 0), 0u) << traffic.front();
    const auto connectAt = rig.SimpleTextTime("Connect");
    ASSERT_NE(connectAt, UpdaterRig::Clock::time_point{});
    EXPECT_GE(connectAt - rig.StartPressedAt(), 2850ms);
    const UnitState unit = rig.Unit().State();
    const std::size_t runModeBeforeUpdate = CountReceived(unit, UnitMode::Run, 0x10);
    // The unit-type queries it received all came after its MCU update (the
    // parameter read and the DSP update each send one).
    EXPECT_EQ(runModeBeforeUpdate, 2u);
}

// A unit that is back in run mode well within the 500 ms of resetDisconnectTimer_
// after its MCU reset: the parameter read runs on a new link when the timer
// runs out, and the timer must leave that link alone.
TEST(RestartUpdate, UnitBackFasterThanTheDisconnectTimerStillCompletes) {
    UnitOptions options;
    std::string error;
    ASSERT_TRUE(ApplyScenario("healthy", &options, &error)) << error;
    options.timing = FastTiming();
    options.timing.reenumerationDelay = 5ms;
    UpdaterRig rig(options);
    ASSERT_TRUE(rig.Start(&error)) << error;

    ASSERT_TRUE(rig.PressStart(10s));
    ASSERT_TRUE(rig.WaitForOutcome(kWholeUpdate)) << "no outcome; last: " << LastSimpleText(rig);
    ExpectWholeUpdate(rig, true);

    // The case this test is about did happen: when the timer ran out, the
    // unit was already held in run mode on a new connection, which survived.
    const auto& snapshots = rig.WaitDisconnectSnapshots();
    ASSERT_FALSE(snapshots.empty()) << "resetDisconnectTimer_ never ran out";
    EXPECT_TRUE(snapshots.front().linkHeld);
    EXPECT_EQ(snapshots.front().panel1, "Detect Run HID");
}

}  // namespace
