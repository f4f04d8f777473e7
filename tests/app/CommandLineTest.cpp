/*
 * Tests ParseCommandLine against a table of accepted argument lists with the fields each must
 * yield, and a table of refused lists that must return nothing and set an error. Further tests
 * cover the JSON, verbose and firmware options under --headless, and check that the usage text
 * names every simulated unit scenario.
 */
#include "CommandLine.h"

#include "sim/UnitScenarios.h"

#include <gtest/gtest.h>

namespace {

// Shows the defaults (System source, "healthy" scenario, wait 30) and that both "--option value"
// and "--option=value" are accepted.
TEST(CommandLine, Accepted) {
    struct Case {
        std::vector<std::string> args;
        CommandLine::Source source;
        std::string scenario;
        std::string busDir;
        bool headless;
        std::string trafficLog;
        int wait;
    };
    const Case cases[] = {
        {{}, CommandLine::Source::System, "healthy", "", false, "", 30},
        {{"--simulate"}, CommandLine::Source::Simulate, "healthy", "", false, "", 30},
        {{"--simulate=image-a", "--headless"},
         CommandLine::Source::Simulate,
         "image-a",
         "",
         true,
         "",
         30},
        {{"--vbus", "/tmp/bus", "--wait", "5"},
         CommandLine::Source::VirtualBus,
         "healthy",
         "/tmp/bus",
         false,
         "",
         5},
        {{"--vbus=/tmp/b", "--traffic-log=t.log"},
         CommandLine::Source::VirtualBus,
         "healthy",
         "/tmp/b",
         false,
         "t.log",
         30},
        {{"--traffic-log", "x", "--wait=86400"},
         CommandLine::Source::System,
         "healthy",
         "",
         false,
         "x",
         86400},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto cl = ParseCommandLine(c.args, &error);
        ASSERT_TRUE(cl.has_value()) << error;
        EXPECT_EQ(cl->source, c.source);
        EXPECT_EQ(cl->scenario, c.scenario);
        EXPECT_EQ(cl->busDir, c.busDir);
        EXPECT_EQ(cl->headless, c.headless);
        EXPECT_EQ(cl->trafficLog, c.trafficLog);
        EXPECT_EQ(cl->waitSeconds, c.wait);
    }
}

// Covers unknown options, missing or empty values, non-numeric or zero waits, positional
// arguments, conflicting sources, and output options without --headless. The list also includes
// --json with --verbose even when --headless is given.
TEST(CommandLine, Refused) {
    const std::vector<std::vector<std::string>> cases = {
        {"--frobnicate"},
        {"--simulate=nonsense"},
        {"--simulate", "--vbus", "/tmp/x"},
        {"--vbus"},
        {"--vbus="},
        {"--wait", "0"},
        {"--wait", "ten"},
        {"--wait", "5s"},
        {"--wait"},
        {"--traffic-log"},
        {"positional"},
        {"--json"},     // the window has nowhere to write it
        {"--verbose"},  // nor this
        {"--headless", "--json", "--verbose"},
        {"--firmware"},
        {"--firmware="},
    };
    for (const auto& args : cases) {
        std::string error;
        // The first argument names the failing case in the test output.
        EXPECT_FALSE(ParseCommandLine(args, &error).has_value()) << args.front();
        EXPECT_FALSE(error.empty());
    }
}

TEST(CommandLine, HeadlessOutputAndFirmwareOptions) {
    std::string error;
    const auto json = ParseCommandLine({"--headless", "--json", "--firmware", "/opt/fw"}, &error);
    ASSERT_TRUE(json.has_value()) << error;
    EXPECT_TRUE(json->json);
    EXPECT_FALSE(json->verbose);
    EXPECT_EQ(json->firmwareDir, "/opt/fw");
    const auto verbose = ParseCommandLine({"--verbose", "--headless", "--firmware=fw"}, &error);
    ASSERT_TRUE(verbose.has_value()) << error;
    EXPECT_TRUE(verbose->verbose);
    EXPECT_EQ(verbose->firmwareDir, "fw");
}

// A plain substring search, so each scenario's name only has to appear somewhere in the text.
TEST(CommandLine, UsageNamesEveryScenario) {
    const std::string usage = UsageText();
    for (const auto& s : UnitScenarios()) EXPECT_NE(usage.find(s.name), std::string::npos);
}

}  // namespace
