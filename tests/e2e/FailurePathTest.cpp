// How an update ends when the unit is refused, a boot step fails, or the unit
// goes away; and the reply gate in the boot steps.
#include "e2e/UnitLogQueries.h"
#include "e2e/UpdaterRig.h"
#include "e2e/WholeUpdateChecks.h"
#include "sim/UnitScenarios.h"
#include "workflow/StatusBar.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ostream>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Long enough for a step that should not come to have come several times
// over: a boot block follows its accepted reply at once.
constexpr auto kQuietWait = 1s;
constexpr std::uint8_t kCodeRefused = 0x11;

UnitOptions ScenarioOptions(const char* scenario) {
    UnitOptions options;
    std::string error;
    EXPECT_TRUE(ApplyScenario(scenario, &options, &error)) << error;
    options.timing = FastTiming();
    return options;
}

// --- Refused units ------------------------------------------------------------

struct RefusalCase {
    const char* scenario;
    const char* message;
    friend std::ostream& operator<<(std::ostream& out, const RefusalCase& c) {
        return out << c.scenario;
    }
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, ShowsItsTextSends0x11AndEnablesStartAgain) {
    UpdaterRig rig(ScenarioOptions(GetParam().scenario));
    std::string error;
    ASSERT_TRUE(rig.Start(&error)) << error;
    ASSERT_TRUE(rig.PressStart(10s));
    ASSERT_TRUE(rig.WaitForOutcome(10s));

    UpdaterWindow& w = rig.Window();
    EXPECT_EQ(rig.Outcomes().front(), UpdaterWindow::Outcome::UnitRefused);
    ASSERT_EQ(rig.Messages().size(), 1u) << DescribeMessages(rig.Messages());
    EXPECT_EQ(rig.Messages()[0].kind, MessageKind::Information);
    EXPECT_EQ(rig.Messages()[0].text, GetParam().message);
    EXPECT_TRUE(w.startButton_->isEnabled());
    EXPECT_EQ(w.unitRejected, 1u);
    EXPECT_TRUE(rig.PumpUntil(
        [&] { return CountReceived(rig.Unit().State(), UnitMode::Run, kCodeRefused) == 1; }, 5s))
        << "the unit never received the 0x11 command";
    // refusalDisconnectTimer_ ends the connection half a second later; no update.
    EXPECT_TRUE(rig.PumpUntil([&] { return w.link_ == nullptr; }, 5s));
    EXPECT_EQ(w.step_, UpdateStep::Idle);
    EXPECT_EQ(w.mcuUpdateRunning_, 0u);
    EXPECT_EQ(w.Status().PanelText(0), "Disconnect");
    EXPECT_EQ(CountReceived(rig.Unit().State(), UnitMode::Run, 0x08), 0u)
        << "a refused unit was sent into its boot loader";
}

INSTANTIATE_TEST_SUITE_P(UnitChecks, Refusal,
                         ::testing::Values(RefusalCase{"wrong-type", " Invalid Unit Type !! "},
                                           RefusalCase{"wrong-model", " Invalid Unit Type !! "},
                                           RefusalCase{"too-old", "Too Old Version Uint !! "},
                                           RefusalCase{"too-new", "Too New Version Uint !! "}),
                         [](const auto& test) {
                             std::string name = test.param.scenario;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// --- A boot step whose echo does not match ----------------------------------

struct EchoMismatchCase {
    const char* step;
    std::size_t bootBlock;  // counted from UpdateStep::Connect = 0 in this update-mode attachment
    const char* message;
    bool endsConnection;
    UpdateStep stateAfter;
    friend std::ostream& operator<<(std::ostream& out, const EchoMismatchCase& c) {
        return out << c.step;
    }
};

class EchoMismatch : public ::testing::TestWithParam<EchoMismatchCase> {};

TEST_P(EchoMismatch, ShowsTheStepsErrorAndSendsNoFurtherBlock) {
    const EchoMismatchCase& c = GetParam();
    UnitOptions options = ScenarioOptions("healthy");
    options.faults.wrongEchoAtBootBlock = c.bootBlock;
    UpdaterRig rig(options);
    std::string error;
    ASSERT_TRUE(rig.Start(&error)) << error;
    ASSERT_TRUE(rig.PressStart(10s));
    ASSERT_TRUE(rig.WaitForOutcome(30s));

    UpdaterWindow& w = rig.Window();
    EXPECT_EQ(rig.Outcomes().front(), UpdaterWindow::Outcome::StepFailed);
    ASSERT_EQ(rig.Messages().size(), 1u) << DescribeMessages(rig.Messages());
    EXPECT_EQ(rig.Messages()[0].kind, MessageKind::Error);
    EXPECT_EQ(rig.Messages()[0].text, c.message);
    EXPECT_EQ(w.step_, c.stateAfter);
    if (c.endsConnection) {
        EXPECT_EQ(w.link_, nullptr);
        EXPECT_EQ(w.Status().PanelText(0), "Disconnect");
    } else {
        // Stalled: the connection stays, the gate stays shut.
        EXPECT_NE(w.link_, nullptr);
        EXPECT_EQ(w.replyGate_, 0);
    }

    rig.PumpFor(kQuietWait);
    const UnitState unit = rig.Unit().State();
    EXPECT_EQ(CountReceivedIn(unit, UnitMode::Update), c.bootBlock + 1)
        << "the unit received boot blocks after the failed one";
    EXPECT_EQ(rig.Messages().size(), 1u) << DescribeMessages(rig.Messages());
    EXPECT_FALSE(unit.mcuComplete);
}

// Blocks 0 to 6 are UpdateStep::Connect, Sync Package, Get Firmware Version, Get Device
// ID, Read Config, Sync Program and Start Program; 7 on carry program data.
INSTANTIATE_TEST_SUITE_P(
    BootSteps, EchoMismatch,
    ::testing::Values(EchoMismatchCase{"Connect", 0, "ISP Start Error !!", true, UpdateStep::Idle},
                      EchoMismatchCase{"GetDeviceId", 3, "Get ID Error !!", true, UpdateStep::Idle},
                      EchoMismatchCase{"StartProgram", 6, "Program Start Error !!", false,
                                       UpdateStep::StartProgram},
                      EchoMismatchCase{"ThirdDataBlock", 9, "Program Data Error !!", false,
                                       UpdateStep::ProgramData}),
    [](const auto& test) { return std::string(test.param.step); });

// --- The unit goes away in the middle of the MCU image -----------------------

TEST(Unplug, DuringTheDataBlocksShowsNoDeviceAndEndsTheConnection) {
    UpdaterRig rig(ScenarioOptions("healthy"));
    std::string error;
    ASSERT_TRUE(rig.Start(&error)) << error;
    ASSERT_TRUE(rig.PressStart(10s));
    ASSERT_TRUE(rig.PumpUntil([&] { return rig.SimpleTextSeen("Mcu Programing 20"); }, 30s));
    rig.Unit().Detach();

    UpdaterWindow& w = rig.Window();
    ASSERT_TRUE(rig.PumpUntil([&] { return w.Status().PanelText(1) == "No Device"; }, 10s));
    EXPECT_FALSE(w.startButton_->isEnabled());
    EXPECT_FALSE(w.dspUpdateAction_->isEnabled());
    EXPECT_EQ(w.step_, UpdateStep::Idle);
    EXPECT_EQ(w.link_, nullptr);
    EXPECT_EQ(w.unit_, nullptr);
    EXPECT_EQ(w.Status().PanelText(0), "Disconnect");
    EXPECT_EQ(w.Status().Color(), w.Status().ButtonFace());
    EXPECT_TRUE(rig.Messages().empty()) << DescribeMessages(rig.Messages());
    EXPECT_TRUE(rig.Outcomes().empty());
}

// --- The reply gate in the boot steps ----------------------------------------

// The boot loader repeats its latest reply every 0.1 ms here, so many reports
// arrive back to back while the window waits for UpdateStep::Connect's gate; exactly one
// reaches the link. The unit then goes silent from Sync Package on, so the
// gate never lets another report through.
TEST(ReplyGate, InConnectOnlyOneOfTheReportsBackToBackPasses) {
    UnitOptions options = ScenarioOptions("healthy");
    options.timing.pollInterval = std::chrono::microseconds(100);
    options.faults.silentFromBootBlock = 1;
    UpdaterRig rig(options);
    std::string error;
    ASSERT_TRUE(rig.Start(&error)) << error;
    ASSERT_TRUE(rig.PressStart(10s));
    UpdaterWindow& w = rig.Window();
    ASSERT_TRUE(rig.PumpUntil([&] { return w.step_ == UpdateStep::SyncPackage; }, 30s));
    rig.PumpFor(kQuietWait);

    const auto traffic = rig.TrafficLines();
    const auto connect = std::find_if(traffic.begin(), traffic.end(), [](const std::string& l) {
        return l.rfind("W 00  80 ", 0) == 0;
    });
    ASSERT_NE(connect, traffic.end());
    const auto reads = std::count_if(connect, traffic.end(),
                                     [](const std::string& l) { return l.rfind("R ", 0) == 0; });
    EXPECT_EQ(reads, 1) << "reports passed the gate after the UpdateStep::Connect block";
    const auto readsInAll = std::count_if(
        traffic.begin(), traffic.end(), [](const std::string& l) { return l.rfind("R ", 0) == 0; });
    // Every report the gate let through is a read line; the rest were held back.
    const UnitState unit = rig.Unit().State();
    EXPECT_GE(unit.reportsSent, static_cast<std::size_t>(readsInAll) + 2)
        << "the boot loader did not repeat its reply: nothing was there to hold back";
    EXPECT_EQ(w.step_, UpdateStep::SyncPackage);
    EXPECT_EQ(w.ispSequence, 2) << "Connect's one reply set the sequence";
}

// The gate's delay, not the moment the event loop gets round to replyGateTimer_,
// decides: a report handled after the delay has run out passes even though
// the timer's event has not been delivered yet; one before it does not.
// The unit stays silent, so the only reports are the test's own.
TEST(ReplyGate, OpensWhenItsDelayHasRunOutNotWhenTheTimerEventComes) {
    UnitOptions options = ScenarioOptions("healthy");
    options.faults.silentFromBootBlock = 0;
    UpdaterRig rig(options);
    std::string error;
    ASSERT_TRUE(rig.Start(&error)) << error;
    ASSERT_TRUE(rig.PressStart(10s));
    UpdaterWindow& w = rig.Window();
    ASSERT_TRUE(rig.PumpUntil([&] { return w.step_ == UpdateStep::Connect && w.link_; }, 30s));

    // The boot loader's answer to UpdateStep::Connect (sequence 1): its byte sum 0x81,
    // then the next sequence number.
    std::uint8_t reply[64] = {0x81, 0x00, 0x00, 0x00, 0x02};
    const std::string replyLine = [&] {
        std::string line = "R 00  ";
        for (std::uint8_t b : reply) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02X ", b);
            line += hex;
        }
        return line;
    }();
    const auto replyLines = [&] {
        const auto traffic = rig.TrafficLines();
        return std::count(traffic.begin(), traffic.end(), replyLine);
    };

    // From here on the test does not turn the event loop until it says so:
    // replyGateTimer_'s event cannot be delivered in between.
    w.SendBootStep();  // UpdateStep::Connect again, with a fresh 20 ms gate
    w.replyGate_ = 0;
    w.OnReport(w.unit_, 0, reply, sizeof reply);
    EXPECT_EQ(replyLines(), 0) << "a report before the gate's delay passed";

    std::this_thread::sleep_for(30ms);
    w.OnReport(w.unit_, 0, reply, sizeof reply);
    EXPECT_EQ(replyLines(), 1) << "a report after the gate's delay was dropped";
    EXPECT_EQ(w.replyGate_, 0) << "one report per gate opening";
    w.OnReport(w.unit_, 0, reply, sizeof reply);
    EXPECT_EQ(replyLines(), 1);

    EXPECT_TRUE(rig.PumpUntil([&] { return w.step_ == UpdateStep::SyncPackage; }, 10s))
        << "the reply let through did not reach the reply handler";
}

}  // namespace
