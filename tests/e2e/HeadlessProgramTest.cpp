// The kestra-updater program run headless as a process, as a user or a
// script would run it.
#include "e2e/ProgramRun.h"
#include "e2e/WholeUpdateChecks.h"
#include "support/TempDir.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// True when line appears in text as a whole line. Prepending a newline lets the first line match,
// and a newline must follow the line, so a last line without one is not found: in "a\nb\n" the
// line "b" matches, but in "a\nb" it would not.
bool HasLine(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// Splits on '\n' with getline. A final newline adds no empty entry, and any '\r' stays inside its
// line, which lets the log-format test spot a terminal's live line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The phases of an update from run mode, in the order the unit goes through them.
const std::vector<std::string> kPhasesFromRunMode = {"check-unit", "boot-loader", "mcu", "restart",
                                                     "dsp"};
// These are prefixes, not whole lines, because the MCU and DSP phase lines go on after the comma.
// They are matched with rfind(prefix, 0).
const std::vector<std::string> kPhaseLinesFromRunMode = {"phase: Checking the unit",
                                                         "phase: Boot loader", "phase: MCU,",
                                                         "phase: Restart", "phase: DSP,"};

// A scenario the program must refuse, and the exact info line it prints for it, spaces included.
struct RefusedProgramCase {
    const char* scenario;
    const char* infoLine;
};

TEST(HeadlessProgram, RefusedUnitsExitWithOneAndPrintTheMessage) {
    // Each case runs its own process. SCOPED_TRACE names the scenario in any failure.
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
        // The last line reports the exit code, so a script reading stdout alone learns the result.
        EXPECT_TRUE(HasLine(run.out, "exit: 1")) << run.out;
    }
}

// An unknown option, an unknown scenario and --wait with no value must each give exit code 2 and
// an error on stderr that starts with the program's name.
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
    // Run once more on its own, because the usage text after the error is checked only for the
    // unknown option.
    const ProgramRun unknown = RunUpdater({"--no-such-option"}, 30000);
    EXPECT_NE(unknown.err.find("--simulate"), std::string::npos)
        << "no usage text after the error: " << unknown.err;
}

TEST(HeadlessProgram, TheWindowWithoutADisplayExitsWithTwoAndSaysHowToRunHeadless) {
    // Starts from the test's own environment and removes every variable that could give Qt a
    // display, so the windowed mode (no --headless) has none.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QString::fromLatin1(name));
    const ProgramRun run = RunUpdater({"--simulate"}, 30000, environment);
    ASSERT_TRUE(run.finished) << run.out << run.err;
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    EXPECT_NE(run.err.find("--headless"), std::string::npos) << run.err;
    // The first newline is the last character, so stderr is exactly one line. For an empty stderr
    // both sides would be npos, but the --headless check above already fails in that case.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line: " << run.err;
    EXPECT_EQ(run.out, "");
}

TEST(HeadlessProgram, AnEmptyBusExitsWithThreeAfterTheWait) {
    // An empty private bus directory: no unit attaches, so --wait 1 runs out and the program exits
    // with 3.
    TempDir bus("e2e");
    const ProgramRun run = RunUpdater(
        {"--vbus", QString::fromStdString(bus.Path()), "--headless", "--wait", "1"}, 60000);
    ASSERT_TRUE(run.finished) << run.out << run.err;
    EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
    EXPECT_TRUE(HasLine(run.out, "error: no unit appeared for 1 s")) << run.out;
}

TEST(HeadlessProgram, ASecondUpdaterLeavesAUnitInUseAloneAndSaysWhy) {
    TempDir bus("e2e");
    const QString dir = QString::fromStdString(bus.Path());
    // The unit as a process of its own, as a bench would run it.
    QProcess unit;
    // The unit's device file appears once the unit has attached. The loop below polls for it every
    // 50 ms, for up to 100 tries (about 5 s).
    unit.start(QStringLiteral(KESTRA_VIRTUAL_UNIT), {"--bus", dir});
    ASSERT_TRUE(unit.waitForStarted(10000));
    for (int attempt = 0; attempt < 100 && !QFileInfo::exists(dir + "/kestra.dev"); ++attempt) {
        QThread::msleep(50);
    }
    ASSERT_TRUE(QFileInfo::exists(dir + "/kestra.dev")) << "the virtual unit did not attach";

    QProcess first;
    first.start(QStringLiteral(KESTRA_UPDATER), {"--vbus", dir, "--headless", "--wait", "60"});
    ASSERT_TRUE(first.waitForStarted(10000));
    // The in-use text that both a listing and a second updater must show, built from the first
    // updater's process id.
    const std::string inUse =
        "in use by another updater (pid " + std::to_string(first.processId()) + ")";

    // Once the first one holds the unit, a listing shows who has it.
    ProgramRun list;
    // Up to 50 listings, 200 ms apart, because the first updater may not hold the unit yet. Exit
    // code 4 from --list is taken as the sign that it does.
    for (int attempt = 0; attempt < 50; ++attempt) {
        list = RunUpdater({"--vbus", dir, "--list"}, 30000);
        if (list.exitCode == 4) break;
        QThread::msleep(200);
    }
    EXPECT_EQ(list.exitCode, 4) << list.out << list.err;
    EXPECT_NE(list.out.find(inUse), std::string::npos) << list.out;

    const ProgramRun second =
        RunUpdater({"--vbus", dir, "--headless", "--verbose", "--wait", "2"}, 60000);
    ASSERT_TRUE(second.finished) << second.out << second.err;
    EXPECT_EQ(second.exitCode, 4) << second.out << second.err;
    // The second updater names the unit by its bus path, says who holds it, and never reaches
    // pressing Start.
    EXPECT_NE(second.out.find("error: KESTRA unit " + bus.Path()), std::string::npos) << second.out;
    EXPECT_NE(second.out.find(inUse), std::string::npos) << second.out;
    EXPECT_EQ(second.out.find("press: Start Program"), std::string::npos) << second.out;

    // The first updater is killed, not waited for, because its --wait 60 lets it run far longer
    // than the test.
    first.kill();
    first.waitForFinished(10000);
    unit.terminate();
    unit.waitForFinished(10000);
}

TEST(HeadlessProgram, SimulatedUpdateExitsWithZeroAndLogsTheTraffic) {
    TempDir dir("e2e");
    const std::string log = dir.Path() + "/traffic.log";
    // A whole update from the default simulated unit, given up to 300 s. The traffic log is
    // written into the temporary directory.
    const ProgramRun run = RunUpdater(
        {"--simulate", "--headless", "--traffic-log", QString::fromStdString(log), "--wait", "20"},
        300000);
    ASSERT_TRUE(run.finished) << run.out << run.err;
    // On failure only the last 2000 characters of stdout are printed, which is enough to show how
    // the run ended.
    EXPECT_EQ(run.exitCode, 0) << run.out.substr(run.out.size() > 2000 ? run.out.size() - 2000 : 0)
                               << run.err;
    EXPECT_TRUE(HasLine(run.out, "info:  Program OK !! ")) << "no Program OK line";

    // Not a terminal: a line per phase, message and tenth of a transfer, so
    // a log of the whole update stays readable.
    const std::vector<std::string> lines = Lines(run.out);
    // Stdout is not a terminal here, so the whole update must fit in fewer than 60 lines.
    EXPECT_LT(lines.size(), 60u) << run.out;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "exit: 0");
    std::vector<std::string> phases;
    int progressLines = 0;
    for (const std::string& line : lines) {
        // rfind at position 0 tests for a prefix.
        if (line.rfind("phase: ", 0) == 0) phases.push_back(line);
        if (line.rfind("progress: ", 0) == 0) ++progressLines;
        EXPECT_EQ(line.find('\r'), std::string::npos) << "a terminal's live line in a log";
    }
    // The phase lines must match kPhaseLinesFromRunMode in count and order, each compared by
    // prefix.
    ASSERT_EQ(phases.size(), kPhaseLinesFromRunMode.size()) << run.out;
    for (std::size_t i = 0; i < phases.size(); ++i)
        EXPECT_EQ(phases[i].rfind(kPhaseLinesFromRunMode[i], 0), 0u) << phases[i];
    // A line per tenth for each of the two transfers gives at most 20 lines; the test accepts 18
    // to 20.
    EXPECT_GE(progressLines, 18) << "a line per tenth of both transfers:\n" << run.out;
    EXPECT_LE(progressLines, 20) << run.out;

    std::ifstream traffic(log);
    std::string first;
    // The traffic log's first line must be the unit-type query.
    ASSERT_TRUE(std::getline(traffic, first)) << "no traffic log at " << log;
    EXPECT_EQ(first, kUnitTypeQueryLine);
    std::string line;
    bool closing = false;
    while (std::getline(traffic, line)) closing = closing || line == kClosingCommandLine;
    EXPECT_TRUE(closing) << "the closing 0x04 command is not in the traffic log";
}

TEST(HeadlessProgram, JsonStreamParsesLineByLineAndEndsWithTheExitCode) {
    const ProgramRun run =
        RunUpdater({"--simulate", "--headless", "--json", "--wait", "20"}, 300000);
    ASSERT_TRUE(run.finished) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;

    // Every stdout line must parse as a JSON object with an "event" key. The ASSERTs stop at the
    // first line that does not.
    std::vector<QJsonObject> events;
    for (const std::string& line : Lines(run.out)) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << "not JSON: " << line;
        ASSERT_TRUE(doc.isObject()) << line;
        ASSERT_TRUE(doc.object().contains("event")) << line;
        events.push_back(doc.object());
    }
    ASSERT_FALSE(events.empty());

    std::vector<std::string> phases;
    std::string phase;
    int lastPercent = -1;
    // Times may repeat but must never fall; the first event only has to be at 0 or later.
    double lastTime = 0;
    bool unitBeforeFirstPhase = false;
    bool programOkMessage = false;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const QJsonObject& e = events[i];
        const std::string event = e["event"].toString().toStdString();
        SCOPED_TRACE(QJsonDocument(e).toJson(QJsonDocument::Compact).toStdString());
        EXPECT_GE(e["t"].toDouble(), lastTime) << "time runs backwards";
        lastTime = e["t"].toDouble();
        if (event == "unit") {
            // Set when any unit event arrives before the first phase event. Later unit events
            // leave it as it is.
            unitBeforeFirstPhase = unitBeforeFirstPhase || phases.empty();
            EXPECT_FALSE(e["product"].toString().isEmpty());
            EXPECT_FALSE(e["port"].toString().isEmpty());
        } else if (event == "phase") {
            phase = e["phase"].toString().toStdString();
            phases.push_back(phase);
            // Percent is reset at each phase, so each phase's progress must rise strictly from its
            // own first event; a first value of 0 passes because it exceeds -1.
            lastPercent = -1;
        } else if (event == "progress") {
            EXPECT_EQ(e["phase"].toString().toStdString(), phase);
            EXPECT_GT(e["percent"].toInt(), lastPercent);
            lastPercent = e["percent"].toInt();
            EXPECT_LE(e["done"].toInt(), e["total"].toInt());
            EXPECT_GT(e["total"].toInt(), 0);
        } else if (event == "message") {
            programOkMessage = programOkMessage || (e["kind"] == "info" &&
                                                    e["text"] == QStringLiteral(" Program OK !! "));
        } else if (event == "outcome") {
            // The outcome event must be the last line of the stream.
            EXPECT_EQ(i, events.size() - 1) << "events after the outcome";
        } else {
            ADD_FAILURE() << "unknown event " << event;
        }
    }
    EXPECT_TRUE(unitBeforeFirstPhase);
    EXPECT_EQ(phases, kPhasesFromRunMode);
    EXPECT_TRUE(programOkMessage);
    const QJsonObject& outcome = events.back();
    EXPECT_EQ(outcome["event"], "outcome");
    EXPECT_EQ(outcome["outcome"], "program-ok");
    // toInt(-1) turns a missing or non-integer exit_code into -1, which cannot equal the exit code
    // of a run that finished normally.
    EXPECT_EQ(outcome["exit_code"].toInt(-1), run.exitCode);
}

TEST(HeadlessProgram, JsonOutcomeOfARefusedUnitCarriesExitCodeOne) {
    const ProgramRun run =
        RunUpdater({"--simulate=too-old", "--headless", "--json", "--wait", "20"}, 60000);
    ASSERT_TRUE(run.finished) << run.err;
    EXPECT_EQ(run.exitCode, 1);
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_FALSE(lines.empty());
    const QJsonObject last =
        QJsonDocument::fromJson(QByteArray::fromStdString(lines.back())).object();
    EXPECT_EQ(last["outcome"], "refused") << lines.back();
    EXPECT_EQ(last["exit_code"].toInt(-1), 1) << lines.back();
}

}  // namespace
