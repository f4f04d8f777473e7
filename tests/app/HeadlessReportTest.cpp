/*
 * Tests the text each HeadlessFormat writes for phases, progress, messages, units and the outcome.
 * Each report writes into a temporary file that Output reads back whole. The time comes from a
 * lambda returning the fixture's now_, so a test moves the clock by changing now_ before a call. A
 * Make call must come after any change to file_, so the report writes to the current file.
 */
#include "HeadlessReport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace {

using namespace std::chrono_literals;

// A report writing into a temporary file, on a clock the test moves.
class ReportFixture : public ::testing::Test {
  protected:
    // Replaces any earlier report. The clock lambda captures this, so it reads now_ at each call
    // rather than its value at creation. The returned reference lasts until the next Make.
    HeadlessReport& Make(HeadlessFormat format) {
        report_ = std::make_unique<HeadlessReport>(format, file_.get(), [this] { return now_; });
        return *report_;
    }
    // Returns everything written so far, not just the newest text. Flushing first puts buffered
    // output in the file. Reading to end of file leaves the position at the end, so later writes
    // append.
    std::string Output() {
        std::fflush(file_.get());
        std::rewind(file_.get());
        std::string text;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_.get())) > 0;)
            text.append(buffer, n);
        return text;
    }
    // Counts overlapping matches because each search resumes one character past the last hit, e.g.
    // "aa" in "aaa" counts 2.
    static int Count(const std::string& text, const std::string& what) {
        int count = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++count;
        return count;
    }

    std::chrono::steady_clock::time_point now_{};
    // fclose runs when file_ is reset or destroyed, so each std::tmpfile is removed with it.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_{std::tmpfile(), &std::fclose};
    std::unique_ptr<HeadlessReport> report_;
};

// 769 blocks: the first tenth is reached at 77, since 77*10 >= 769 and 76*10 does not. Progress is
// called once for every count from 0 to 769.
TEST_F(ReportFixture, LinesWriteATenthOfATransferOnceAndIgnoreTheBarsReset) {
    HeadlessReport& report = Make(HeadlessFormat::Lines);
    report.PhaseStarted(UpdatePhase::Dsp, 769);
    for (int done = 0; done <= 769; ++done) report.Progress(done);
    report.Progress(0);  // the window empties its bar after the last block
    report.Progress(769);
    const std::string out = Output();
    // Ten progress lines plus one other line. The Progress(0) and the repeated 769 after 100% add
    // nothing.
    EXPECT_EQ(Count(out, "\n"), 11) << out;
    EXPECT_EQ(Count(out, "progress: DSP "), 10) << out;
    EXPECT_NE(out.find("progress: DSP 10% (77/769)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("progress: DSP 100% (769/769)\n"), std::string::npos) << out;
}

TEST_F(ReportFixture, ProgressOutsideACountedPhaseWritesNothing) {
    for (const HeadlessFormat format :
         {HeadlessFormat::Lines, HeadlessFormat::Json, HeadlessFormat::Terminal}) {
        // The enum is cast to int so the trace prints as a number.
        SCOPED_TRACE(static_cast<int>(format));
        // Gives each format an empty file, so before holds only this format's output.
        file_.reset(std::tmpfile());
        HeadlessReport& report = Make(format);
        report.Progress(5);  // before any phase
        // A phase started with total 0 has no blocks to count, so the Progress(7) after it must
        // leave the output unchanged.
        report.PhaseStarted(UpdatePhase::Restart, 0);
        const std::string before = Output();
        report.Progress(7);
        EXPECT_EQ(Output(), before);
    }
}

TEST_F(ReportFixture, JsonEscapesTheMessageTextAndKeepsItsBlanks) {
    HeadlessReport& report = Make(HeadlessFormat::Json);
    now_ += 1500ms;
    report.Message(MessageKind::Error, "say \"no\"\\ \n\ttab\x01 ");
    report.Message(MessageKind::Information, " Program OK !! ");
    EXPECT_EQ(
        Output(),
        "{\"event\":\"message\",\"kind\":\"error\",\"text\":\"say \\\"no\\\"\\\\ "
        "\\n\\u0009tab\\u0001 \",\"t\":1.500}\n"
        "{\"event\":\"message\",\"kind\":\"info\",\"text\":\" Program OK !! \",\"t\":1.500}\n");
}

TEST_F(ReportFixture, JsonKeepsUtf8AndReplacesBytesThatAreNot) {
    HeadlessReport& report = Make(HeadlessFormat::Json);
    // "Ger\xc3\xa4t" is UTF-8; a lone continuation byte, a cut sequence and
    // an overlong '/' are not.
    report.UnitFound({"Ger\xc3\xa4t \x80|\xe2\x82|\xc0\xaf", 0x0104, "p", false});
    const std::string out = Output();
    EXPECT_NE(out.find("\"product\":\"Ger\xc3\xa4t \\ufffd|\\ufffd\\ufffd|\\ufffd\\ufffd\""),
              std::string::npos)
        << out;
}

// The 1052 calls for counts 0 to 1051 yield exactly 100 progress events. The last event carries
// the full count and 100.
TEST_F(ReportFixture, JsonWritesEachWholePercentOnce) {
    HeadlessReport& report = Make(HeadlessFormat::Json);
    report.PhaseStarted(UpdatePhase::Mcu, 1051);
    for (int done = 0; done <= 1051; ++done) report.Progress(done);
    report.Finished(HeadlessOutcome::ProgramOk, 0);
    const std::string out = Output();
    EXPECT_EQ(Count(out, "\"event\":\"progress\""), 100) << out;
    EXPECT_NE(out.find("\"done\":1051,\"total\":1051,\"percent\":100"), std::string::npos);
    EXPECT_NE(out.find("{\"event\":\"outcome\",\"outcome\":\"program-ok\",\"exit_code\":0,"),
              std::string::npos);
}

// Pace is measured from PhaseStarted, so the 5 s before it is ignored. 250 blocks in 10 s is 25
// per second. The remaining 750 then take 30 s, shown as 0:30.
TEST_F(ReportFixture, TerminalLineShowsBarFiguresAndTimeLeftFromThePhasesPace) {
    HeadlessReport& report = Make(HeadlessFormat::Terminal);
    now_ += 5s;  // before the phase: not counted in its pace
    report.PhaseStarted(UpdatePhase::Mcu, 1000);
    now_ += 10s;
    report.Progress(250);
    const std::string out = Output();
    // Each redraw starts with \r and ends with \033[K, which erases the rest of the line. The last
    // redraw starts at the final \r.
    const std::string last = out.substr(out.rfind('\r'));
    EXPECT_EQ(last,
              "\rMCU    [#######.......................]  25%  250/1000 blocks  0:30 left\033[K")
        << out;
    report.Message(MessageKind::Information, " Program OK !! ");
    // substr(out.size()) keeps only what Message wrote. It first ends the live line with a
    // newline, then writes its own line.
    EXPECT_EQ(Output().substr(out.size()), "\ninfo:  Program OK !! \n")
        << "the live line ends before a message";
}

// UnitFound, PhaseStarted and Progress write nothing in Verbose. Only the two Detail texts and
// "exit: " with the Finished code come out.
TEST_F(ReportFixture, VerboseKeepsEveryDetailLineAndNothingElse) {
    HeadlessReport& report = Make(HeadlessFormat::Verbose);
    report.UnitFound({"KESTRA", 0x0104, "/dev/hidraw3", false});
    report.PhaseStarted(UpdatePhase::Mcu, 10);
    report.Detail("status: Mcu Programing 1");
    report.Progress(1);
    report.Detail("progress: 1");
    report.Finished(HeadlessOutcome::Failed, 1);
    EXPECT_EQ(Output(), "status: Mcu Programing 1\nprogress: 1\nexit: 1\n");
}

// Version 0x0100 prints as 1.00. The port text is kept whole, and a true fourth field adds "in its
// boot loader".
TEST_F(ReportFixture, UnitLineNamesProductVersionPortAndMode) {
    HeadlessReport& report = Make(HeadlessFormat::Lines);
    report.UnitFound(
        {"KESTRA boot loader", 0x0100, "/dev/hidraw3 (usb-0000:00:14.0-2/input0)", true});
    EXPECT_EQ(
        Output(),
        "unit: KESTRA boot loader, version 1.00, at /dev/hidraw3 (usb-0000:00:14.0-2/input0), "
        "in its boot loader\n");
}

}  // namespace
