/*
 * Formats the events of one headless run in four ways and writes them to out_, flushing after each
 * full line. PhaseStarted resets the per-phase counters that Progress and DrawLiveLine read, so
 * progress before the first phase is dropped. Terminal keeps one live line that is redrawn in
 * place; any other write first closes it through EndLiveLine. JSON text passes through JsonString,
 * and times are seconds since construction, built from integers.
 */
#include "HeadlessReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kBarWidth = 30;

const char* OutcomeName(HeadlessOutcome outcome) {
    switch (outcome) {
        case HeadlessOutcome::ProgramOk:
            return "program-ok";
        case HeadlessOutcome::Refused:
            return "refused";
        case HeadlessOutcome::Failed:
            return "failed";
        case HeadlessOutcome::TimedOut:
            return "timed-out";
        case HeadlessOutcome::NotAccessible:
            return "not-accessible";
    }
    return "";
}

// Length of the well-formed UTF-8 sequence at text[i], or 0 when the bytes
// there are not one (a stray continuation byte, a cut or overlong sequence).
std::size_t Utf8SequenceLength(const std::string& text, std::size_t i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = at(i);
    std::size_t length = 0;
    unsigned min = 0;
    // C0 and C1 are excluded because any two-byte sequence they start is overlong, and leads above
    // F4 would exceed U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, min = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four. Example: C3 A9 gives 0x03 << 6 | 0x29 = 0xE9, which is at least 0x80, so the length is
    // 2.
    unsigned code = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((at(i + k) & 0xC0) != 0x80) return 0;
        code = code << 6 | (at(i + k) & 0x3F);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    // The minimum rejects overlong forms the lead byte cannot rule out, e.g. E0 80 80 decodes to
    // 0, below 0x800. Surrogates and values past U+10FFFF are refused too.
    return code >= min && code <= 0x10FFFF && !surrogate ? length : 0;
}

// A JSON string. The product string comes from the device and may hold any
// bytes: what is not UTF-8 becomes U+FFFD, so every line stays valid JSON.
std::string JsonString(const std::string& text) {
    std::string quoted = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            const std::size_t length = Utf8SequenceLength(text, i);
            quoted += length > 0 ? text.substr(i, length) : "\\ufffd";
            i += length > 0 ? length : 1;
            continue;
        }
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (c == '\n') {
            quoted += "\\n";
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            quoted += escaped;
        } else {
            quoted += c;
        }
        ++i;
    }
    return quoted + '"';
}

std::string VersionText(std::uint16_t version) {
    // The USB release number is binary-coded decimal: 0x0104 is 1.04.
    char text[16];
    // %02x keeps the minor byte's leading zero: 0x0205 prints 2.05, not 2.5.
    std::snprintf(text, sizeof text, "%x.%02x", static_cast<unsigned>(version >> 8),
                  static_cast<unsigned>(version & 0xFF));
    return text;
}

int Percent(int done, int total) {
    if (total <= 0) return 0;
    // Multiplying in long long keeps done * 100 from overflowing int; e.g. 37 of 120 gives 3700 /
    // 120 = 30.
    return std::clamp(static_cast<int>(static_cast<long long>(done) * 100 / total), 0, 100);
}

}  // namespace

HeadlessReport::HeadlessReport(HeadlessFormat format, std::FILE* out, Clock clock)
    : format_(format),
      out_(out),
      clock_(clock ? std::move(clock) : [] { return std::chrono::steady_clock::now(); }) {
    start_ = clock_();
    phaseStart_ = start_;
}

std::string HeadlessReport::ElapsedSeconds() const {
    // Integers only: the application runs in the user's locale, where a
    // decimal comma would break the JSON.
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_() - start_).count();
    char text[32];
    // Example: 12345 ms prints 12.345, and 7 ms prints 0.007.
    std::snprintf(text, sizeof text, "%lld.%03lld", ms / 1000, ms % 1000);
    return text;
}

void HeadlessReport::WriteLine(const std::string& line) {
    EndLiveLine();
    std::fprintf(out_, "%s\n", line.c_str());
    // Flushed at once so a reader at the other end of a pipe sees each event as it happens.
    std::fflush(out_);
}

void HeadlessReport::UnitFound(const UnitSummary& unit) {
    const std::string mode = unit.bootLoader ? "boot-loader" : "run";
    switch (format_) {
        case HeadlessFormat::Json: {
            const std::string t = ElapsedSeconds();
            WriteLine("{\"event\":\"unit\",\"product\":" + JsonString(unit.product) +
                      ",\"version\":\"" + VersionText(unit.version) + "\",\"port\":" +
                      JsonString(unit.port) + ",\"mode\":\"" + mode + "\",\"t\":" + t + "}");
            break;
        }
        case HeadlessFormat::Terminal:
        case HeadlessFormat::Lines:
            WriteLine("unit: " + unit.product + ", version " + VersionText(unit.version) + ", at " +
                      unit.port + (unit.bootLoader ? ", in its boot loader" : ""));
            break;
        case HeadlessFormat::Verbose:
            // Verbose writes no unit line here; its lines come through Detail.
            break;
    }
}

void HeadlessReport::PhaseStarted(UpdatePhase phase, int totalBlocks) {
    EndLiveLine();
    phase_ = phase;
    // A negative total counts as 0, a phase without blocks: Lines leaves out the count and
    // Terminal draws only the label with dots.
    total_ = std::max(totalBlocks, 0);
    done_ = 0;
    reportedStep_ = 0;
    phaseStart_ = clock_();
    switch (format_) {
        case HeadlessFormat::Json: {
            char tail[64];
            std::snprintf(tail, sizeof tail, ",\"total\":%d,\"t\":%s}", total_,
                          ElapsedSeconds().c_str());
            WriteLine(std::string("{\"event\":\"phase\",\"phase\":\"") + PhaseName(phase) +
                      "\",\"label\":\"" + PhaseLabel(phase) + "\"" + tail);
            break;
        }
        case HeadlessFormat::Lines:
            WriteLine(std::string("phase: ") + PhaseLabel(phase) +
                      (total_ > 0 ? ", " + std::to_string(total_) + " blocks" : ""));
            break;
        case HeadlessFormat::Terminal:
            DrawLiveLine();
            break;
        case HeadlessFormat::Verbose:
            break;
    }
}

void HeadlessReport::Progress(int done) {
    // done must exceed the last value, so the bar going back to 0 or repeating a value writes
    // nothing; done is also capped at the total.
    if (!phase_ || total_ <= 0 || done <= done_) return;  // the bar's reset is no progress
    done_ = std::min(done, total_);
    const int percent = Percent(done_, total_);
    switch (format_) {
        case HeadlessFormat::Json:
            // Json writes once per new whole percent, Lines once per new tenth. With 200 blocks,
            // 45 done is 22%, tenth 2; 50 done is 25%, still tenth 2, so only Json writes again.
            if (percent > reportedStep_) {
                reportedStep_ = percent;
                char line[160];
                std::snprintf(line, sizeof line,
                              "{\"event\":\"progress\",\"phase\":\"%s\",\"done\":%d,\"total\":%d,"
                              "\"percent\":%d,\"t\":%s}",
                              PhaseName(*phase_), done_, total_, percent, ElapsedSeconds().c_str());
                WriteLine(line);
            }
            break;
        case HeadlessFormat::Lines:
            if (percent / 10 > reportedStep_) {
                reportedStep_ = percent / 10;
                WriteLine(std::string("progress: ") + PhaseLabel(*phase_) + " " +
                          std::to_string(percent) + "% (" + std::to_string(done_) + "/" +
                          std::to_string(total_) + ")");
            }
            break;
        case HeadlessFormat::Terminal:
            DrawLiveLine();
            break;
        case HeadlessFormat::Verbose:
            break;
    }
}

void HeadlessReport::Message(MessageKind kind, const std::string& text) {
    const char* name = kind == MessageKind::Error ? "error" : "info";
    // Messages are written in every format, Terminal and Verbose included.
    if (format_ == HeadlessFormat::Json) {
        const std::string t = ElapsedSeconds();
        WriteLine(std::string("{\"event\":\"message\",\"kind\":\"") + name +
                  "\",\"text\":" + JsonString(text) + ",\"t\":" + t + "}");
    } else {
        WriteLine(std::string(name) + ": " + text);
    }
}

void HeadlessReport::Detail(const std::string& line) {
    if (format_ == HeadlessFormat::Verbose) WriteLine(line);
}

void HeadlessReport::Finished(HeadlessOutcome outcome, int exitCode) {
    if (format_ == HeadlessFormat::Json) {
        char tail[64];
        std::snprintf(tail, sizeof tail, "\",\"exit_code\":%d,\"t\":%s}", exitCode,
                      ElapsedSeconds().c_str());
        WriteLine(std::string("{\"event\":\"outcome\",\"outcome\":\"") + OutcomeName(outcome) +
                  tail);
    } else {
        WriteLine("exit: " + std::to_string(exitCode));
    }
}

std::string HeadlessReport::TimeLeft() const {
    if (done_ <= 0 || total_ <= 0) return "--:--";
    const double elapsed = std::chrono::duration<double>(clock_() - phaseStart_).count();
    // Assumes the phase's rate stays the same: 40 s for 50 of 200 blocks leaves 40 * 150 / 50 =
    // 120 s, shown as 2:00.
    const long long left = std::llround(elapsed * (total_ - done_) / done_);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", left / 60, left % 60);
    return text;
}

void HeadlessReport::DrawLiveLine() {
    if (!phase_) return;
    // The carriage return moves back to the line start, so each draw overwrites the one before.
    std::string line = "\r";
    std::string label = PhaseLabel(*phase_);
    if (total_ > 0) {
        label.resize(std::max<std::size_t>(label.size(), 6), ' ');
        const int percent = Percent(done_, total_);
        // Example: 50% fills 15 of the 30 cells; integer division rounds down, so 99% fills 29.
        const int filled = percent * kBarWidth / 100;
        line += label + " [" + std::string(static_cast<std::size_t>(filled), '#') +
                std::string(static_cast<std::size_t>(kBarWidth - filled), '.') + "] ";
        char figures[96];
        std::snprintf(figures, sizeof figures, "%3d%%  %d/%d blocks  %s left", percent, done_,
                      total_, TimeLeft().c_str());
        line += figures;
    } else {
        line += label + " ...";
    }
    line += "\033[K";  // clears what a longer earlier line left
    std::fputs(line.c_str(), out_);
    std::fflush(out_);
    // Records that the cursor sits on an unfinished line, so the next full line or phase begins
    // with a newline.
    liveLineOpen_ = true;
}

void HeadlessReport::EndLiveLine() {
    if (!liveLineOpen_) return;
    liveLineOpen_ = false;
    std::fputs("\n", out_);
}
