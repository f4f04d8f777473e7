// kestra-virtual-unit as a program, and its command line.
#include "sim/BusTestSupport.h"
#include "sim/app/VirtualUnitCommandLine.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

// posix_spawn is passed this so the program gets the test's environment.
extern char** environ;

using namespace std::chrono_literals;
using simtest::HostConnection;
using simtest::WaitFor;

namespace {

// The program, run with its output in files.
class Program {
  public:
    // argv[0] is the path in KESTRA_VIRTUAL_UNIT, followed by args. stdout and stderr go to files
    // in outputDir, truncated at each start, so each run reads only its own output. If the spawn
    // fails, pid_ stays -1 and Started returns false.
    Program(const std::vector<std::string>& args, const std::string& outputDir)
        : out_(outputDir + "/stdout"), err_(outputDir + "/stderr") {
        std::vector<std::string> all = {KESTRA_VIRTUAL_UNIT};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // argv points into the strings held by all, which stays alive through the posix_spawn
        // call.
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }

    // A program still running is killed and reaped, so a failed test leaves no child process
    // behind.
    ~Program() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    bool Started() const { return pid_ > 0; }
    void Signal(int signal) { ::kill(pid_, signal); }

    // The exit code, or -1 when it did not end within the time-out.
    int Wait(std::chrono::milliseconds timeout = 10s) {
        int status = 0;
        const bool ended =
            WaitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, timeout);
        if (!ended) return -1;
        // Marking the child as exited stops the destructor from signalling or waiting on a pid
        // already reaped.
        exited_ = true;
        // A child ended by a signal gives 128 plus the signal number, so SIGKILL gives 137.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::string Out() const { return Slurp(out_); }
    std::string Err() const { return Slurp(err_); }

  private:
    // Reads the whole file into a string. A missing file gives an empty string.
    static std::string Slurp(const std::string& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string out_;
    std::string err_;
    pid_t pid_ = -1;
    bool exited_ = false;
};

// The test parameter is the signal sent to stop the program.
class VirtualUnitProgram : public ::testing::TestWithParam<int> {};

TEST_P(VirtualUnitProgram, AttachesAnswersAndDetachesCleanlyOnASignal) {
    TempDir dir;
    const std::string bus = dir.Path() + "/bus";
    Program program({"--bus", bus, "--fast"}, dir.Path());
    ASSERT_TRUE(program.Started());
    // The program's stderr is printed if the description file never appears.
    ASSERT_TRUE(WaitFor([&] { return simtest::PathExists(bus + "/kestra.dev"); })) << program.Err();
    EXPECT_EQ(simtest::ReadDeviceFile(bus + "/kestra.dev")["product"], "0x0821");

    HostConnection host;
    ASSERT_TRUE(host.Connect(bus + "/kestra.sock"));
    std::vector<std::uint8_t> query(65, 0);
    // This is the same query frame used in the bus test, behind report ID 0.
    const std::uint8_t frame[] = {0x10, 0x02, 0x00, 0x01, 0x01, 0x10, 0x10, 0x03, 0x11};
    std::copy(std::begin(frame), std::end(frame), query.begin() + 1);
    ASSERT_TRUE(host.Write(query));
    const auto reply = host.Read(5s);
    ASSERT_TRUE(reply.has_value());
    // The reply is 64 bytes with no report ID in front.
    ASSERT_EQ(reply->size(), 64u);
    EXPECT_EQ((*reply)[5], 0x10);
    EXPECT_EQ((*reply)[6], 0x13);

    program.Signal(GetParam());
    // Either signal must bring exit code 0, with the socket and description removed and the host's
    // connection closed.
    EXPECT_EQ(program.Wait(), 0) << program.Err();
    EXPECT_TRUE(simtest::ListDir(bus).empty());
    bool closed = false;
    host.Read(5s, &closed);
    EXPECT_TRUE(closed);
    EXPECT_NE(program.Out().find("attached in run mode"), std::string::npos) << program.Out();
    EXPECT_NE(program.Out().find("unit type: answered 13"), std::string::npos) << program.Out();
}

INSTANTIATE_TEST_SUITE_P(Signals, VirtualUnitProgram, ::testing::Values(SIGINT, SIGTERM));

TEST(VirtualUnitProgramErrors, BadStartsEndWithAClearMessage) {
    TempDir dir;
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
        const char* text;  // in stderr, or in stdout for a success
    };
    // Exit codes: 0 for help and for the scenario list, 2 for command-line errors, 1 when the bus
    // cannot be used.
    const Case cases[] = {
        {"help", {"--help"}, 0, "Usage: kestra-virtual-unit --bus DIR"},
        {"scenario list", {"--list-scenarios"}, 0, "stops-mid-transfer"},
        {"no bus", {}, 2, "--bus DIR is required"},
        {"unknown option", {"--bus", dir.Path(), "--frobnicate"}, 2, "unknown option"},
        {"bus is a file", {"--bus", "/dev/null"}, 1, "not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Program program(c.args, dir.Path());
        ASSERT_TRUE(program.Started());
        EXPECT_EQ(program.Wait(), c.exitCode);
        // Successful cases are checked against stdout and failing cases against stderr.
        const std::string text = c.exitCode == 0 ? program.Out() : program.Err();
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
    }
}

TEST(VirtualUnitCommandLineTest, OptionsReachTheUnit) {
    VirtualUnitCommandLine r;
    std::string error;
    // Among the forms parsed here: "--wrong-echo-at=3" shows the joined option=value form is
    // accepted. "--junk 00ff" becomes the bytes 00 FF. "--wrong-row 4:200" splits into row 4 and
    // number 200. "--boot-loader" sets the start mode to Update.
    ASSERT_TRUE(ParseVirtualUnitCommandLine({"--bus",
                                             "/tmp/b",
                                             "--scenario",
                                             "too-old",
                                             "--unit-type",
                                             "0x14",
                                             "--fast",
                                             "--no-streaming",
                                             "--wrong-echo-at=3",
                                             "--leave-at",
                                             "9",
                                             "--rejoin",
                                             "--silent-after",
                                             "12",
                                             "--duplicate-reply",
                                             "0x52",
                                             "--junk",
                                             "00ff",
                                             "--wrong-row",
                                             "4:200",
                                             "--boot-loader",
                                             "--name",
                                             "unit2",
                                             "--quiet"},
                                            &r, &error))
        << error;
    EXPECT_EQ(r.busDir, "/tmp/b");
    EXPECT_TRUE(r.quiet);
    const UnitOptions& o = r.options;
    EXPECT_EQ(o.description, descriptions::kTooOld);
    EXPECT_EQ(o.unitType, 0x14);
    EXPECT_EQ(o.timing.reenumerationDelay, FastTiming().reenumerationDelay);
    EXPECT_FALSE(o.timing.streamReplies);
    EXPECT_EQ(o.faults.wrongEchoAtBootBlock, 3u);
    EXPECT_EQ(o.faults.leaveBusAtBootBlock, 9u);
    EXPECT_TRUE(o.faults.rejoinAfterLeaving);
    EXPECT_EQ(o.faults.silentAfterCommand, 12u);
    EXPECT_EQ(o.faults.duplicateReplyCode, 0x52);
    EXPECT_EQ(o.faults.junkBeforeFrame, (std::vector<std::uint8_t>{0x00, 0xFF}));
    EXPECT_EQ(o.faults.wrongRowForRequest, 4);
    EXPECT_EQ(o.faults.wrongRowNumber, 200);
    EXPECT_EQ(o.startMode, UnitMode::Update);
    EXPECT_EQ(o.deviceName, "unit2");
}

TEST(VirtualUnitCommandLineTest, BadValuesAreNamed) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // 256 is out of range, while -1 and 1.5 are not accepted as numbers. "0g" is not a hex pair,
    // and "3:" lacks a number. An unknown scenario's message lists the known ones, starting with
    // healthy. A flag given a value is refused, and a poll interval of 0 is rejected.
    const Case cases[] = {
        {{"--bus"}, "--bus needs a value"},
        {{"--bus", "b", "--unit-type", "256"}, "not a number from 0 to 255"},
        {{"--bus", "b", "--unit-type", "-1"}, "not a number"},
        {{"--bus", "b", "--reenumeration-ms", "1.5"}, "not a number"},
        {{"--bus", "b", "--junk", "0g"}, "hex byte pairs"},
        {{"--bus", "b", "--wrong-row", "3:"}, "ROW:NUMBER"},
        {{"--bus", "b", "--scenario", "nope"}, "unknown scenario \"nope\"; known: healthy"},
        {{"--bus", "b", "--rejoin=1"}, "takes no value"},
        {{"--bus", "b", "--description", std::string(60, 'K')}, "at most 55"},
        {{"--bus", "b", "--poll-us", "0"}, "poll interval"},
    };
    for (const auto& c : cases) {
        VirtualUnitCommandLine r;
        std::string error;
        EXPECT_FALSE(ParseVirtualUnitCommandLine(c.args, &r, &error)) << c.error;
        // Each refusal names its problem in the error text.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

}  // namespace
