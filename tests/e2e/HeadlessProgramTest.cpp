// The kestra-updater program run headless as a process, as a user or a
// script would run it.
#include "e2e/WholeUpdateChecks.h"
#include "support/TempDir.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

struct ProgramRun {
    bool finished = false;
    int exitCode = -1;
    std::string out;
    std::string err;
};

ProgramRun RunUpdater(const QStringList& arguments, int timeoutMs) {
    QProcess process;
    process.start(QStringLiteral(KESTRA_UPDATER), arguments);
    ProgramRun run;
    if (!process.waitForStarted(10000)) {
        run.err = "did not start: " + process.errorString().toStdString();
        return run;
    }
    run.finished = process.waitForFinished(timeoutMs);
    if (!run.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

bool HasLine(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

struct RefusedProgramCase {
    const char* scenario;
    const char* infoLine;
};

TEST(HeadlessProgram, RefusedUnitsExitWithOneAndPrintTheMessage) {
    for (const RefusedProgramCase& c : {
             RefusedProgramCase{"too-old", "info: Too Old Version Uint !! "},
             RefusedProgramCase{"wrong-type", "info:  Invalid Unit Type !! "},
         }) {
        SCOPED_TRACE(c.scenario);
        const ProgramRun run = RunUpdater(
            {QStringLiteral("--simulate=%1").arg(c.scenario), "--headless", "--wait", "20"}, 60000);
        ASSERT_TRUE(run.finished) << run.out << run.err;
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_TRUE(HasLine(run.out, c.infoLine)) << run.out;
        EXPECT_TRUE(HasLine(run.out, "exit: 1")) << run.out;
    }
}

TEST(HeadlessProgram, CommandLineMistakesExitWithTwoAndTheUsage) {
    for (const QStringList& arguments :
         {QStringList{"--no-such-option"}, QStringList{"--simulate=no-such-unit", "--headless"},
          QStringList{"--wait"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const ProgramRun run = RunUpdater(arguments, 30000);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
        EXPECT_NE(run.err.find("kestra-updater: "), std::string::npos) << run.err;
    }
    const ProgramRun unknown = RunUpdater({"--no-such-option"}, 30000);
    EXPECT_NE(unknown.err.find("--simulate"), std::string::npos)
        << "no usage text after the error: " << unknown.err;
}

TEST(HeadlessProgram, AnEmptyBusExitsWithThreeAfterTheWait) {
    TempDir bus("e2e");
    const ProgramRun run = RunUpdater(
        {"--vbus", QString::fromStdString(bus.Path()), "--headless", "--wait", "1"}, 60000);
    ASSERT_TRUE(run.finished) << run.out << run.err;
    EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
    EXPECT_TRUE(HasLine(run.out, "error: no unit appeared for 1 s")) << run.out;
}

TEST(HeadlessProgram, SimulatedUpdateExitsWithZeroAndLogsTheTraffic) {
    TempDir dir("e2e");
    const std::string log = dir.Path() + "/traffic.log";
    const ProgramRun run = RunUpdater(
        {"--simulate", "--headless", "--traffic-log", QString::fromStdString(log), "--wait", "20"},
        300000);
    ASSERT_TRUE(run.finished) << run.out << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.out.substr(run.out.size() > 2000 ? run.out.size() - 2000 : 0)
                               << run.err;
    EXPECT_TRUE(HasLine(run.out, "info:  Program OK !! ")) << "no Program OK line";
    EXPECT_TRUE(HasLine(run.out, "exit: 0"));

    std::ifstream traffic(log);
    std::string first;
    ASSERT_TRUE(std::getline(traffic, first)) << "no traffic log at " << log;
    EXPECT_EQ(first, kUnitTypeQueryLine);
    std::string line;
    bool closing = false;
    while (std::getline(traffic, line)) closing = closing || line == kClosingCommandLine;
    EXPECT_TRUE(closing) << "the closing 0x04 command is not in the traffic log";
}

}  // namespace
