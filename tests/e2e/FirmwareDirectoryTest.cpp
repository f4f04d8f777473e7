// kestra-updater --firmware DIR: an image set from a directory is checked
// before anything reaches the unit, and a good one is what the unit gets.
#include "e2e/ProgramRun.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The four files a set directory must hold. ImageSet copies each one.
const char* const kSetFiles[] = {"mcu_image_a.hex", "mcu_image_b.hex", "dsp_words_a.txt",
                                 "dsp_words_b.txt"};

// Binary mode plus dropping a trailing '\r' makes CRLF and LF files read alike.
std::vector<std::string> ReadLines(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// WriteLines writes '\n' only, so any edited file ends with LF line ends.
void WriteLines(const fs::path& path, const std::vector<std::string>& lines) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines) out << line << '\n';
}

// A 16-byte data record at address with a valid checksum, in upper case.
std::string DataRecord(unsigned address, const std::vector<unsigned>& bytes) {
    // The checksum is the two's complement of the low byte of the sum of count, both address
    // bytes, the type 00 and the data. For the pattern at 0x0040 the sum is 0xB0A, and 0x100 -
    // 0x0A gives F6.
    unsigned sum = static_cast<unsigned>(bytes.size()) + (address >> 8) + (address & 0xFF);
    char text[32];
    std::string line = ":";
    std::snprintf(text, sizeof text, "%02X%04X00", static_cast<unsigned>(bytes.size()), address);
    line += text;
    for (const unsigned b : bytes) {
        std::snprintf(text, sizeof text, "%02X", b);
        line += text;
        sum += b;
    }
    std::snprintf(text, sizeof text, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + text;
}

std::string Lower(std::string text) {
    // The cast to unsigned char keeps bytes above 0x7F from reaching tolower as negative values.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A copy of the placeholder set in a scratch directory, changed by edit.
class ImageSet {
  public:
    ImageSet() {
        // scratch_ and made_ are set up before this body runs, so the set directory exists when
        // the files are copied.
        for (const char* name : kSetFiles)
            fs::copy_file(fs::path(KESTRA_PLACEHOLDER_FIRMWARE) / name, Dir() / name);
    }
    fs::path Dir() const { return fs::path(scratch_.Path()) / "set"; }
    // The whole file is read, handed to edit, then rewritten.
    void Edit(const char* name, const std::function<void(std::vector<std::string>&)>& edit) const {
        std::vector<std::string> lines = ReadLines(Dir() / name);
        edit(lines);
        WriteLines(Dir() / name, lines);
    }
    // Kept outside the set directory, so the log is not one of the set's files.
    std::string TrafficLog() const { return scratch_.Path() + "/traffic.log"; }

  private:
    TempDir scratch_{"fw"};
    // Declared after scratch_, so the set directory is made only once the scratch directory
    // exists.
    bool made_ = fs::create_directory(Dir());
};

struct BadSetCase {
    const char* what;
    std::function<void(const ImageSet&)> spoil;
    const char* named;  // the file and line the error must name
};

TEST(FirmwareDirectory, ABrokenSetIsRefusedWithExitTwoBeforeAnyTraffic) {
    const BadSetCase cases[] = {
        {"a record's checksum",
         [](const ImageSet& set) {
             // The last character is the checksum's low digit. Flipping it between '0' and '1'
             // always changes it.
             set.Edit("mcu_image_a.hex",
                      [](auto& lines) { lines[16].back() = lines[16].back() == '0' ? '1' : '0'; });
         },
         "mcu_image_a.hex:17: error: checksum"},
        {"a character that is no hex digit",
         [](const ImageSet& set) {
             set.Edit("mcu_image_b.hex", [](auto& lines) { lines[4][9] = 'G'; });
         },
         "mcu_image_b.hex:5: error:"},
        {"a record missing from the low region",
         [](const ImageSet& set) {
             set.Edit("mcu_image_b.hex", [](auto& lines) { lines.erase(lines.begin() + 100); });
         },
         "mcu_image_b.hex:101: error:"},
        {"a DSP word too many",
         [](const ImageSet& set) {
             set.Edit("dsp_words_a.txt", [](auto& lines) { lines.push_back("0x00000000,"); });
         },
         "dsp_words_a.txt"},
        {"a missing file", [](const ImageSet& set) { fs::remove(set.Dir() / "dsp_words_b.txt"); },
         "dsp_words_b.txt: error: cannot read"},
    };
    for (const BadSetCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh set for each case, so one case's damage never carries into the next.
        const ImageSet set;
        c.spoil(set);
        const ProgramRun run = RunUpdater(
            {"--simulate", "--headless", "--firmware", QString::fromStdString(set.Dir().string()),
             "--traffic-log", QString::fromStdString(set.TrafficLog()), "--wait", "20"},
            60000);
        ASSERT_TRUE(run.finished) << run.out << run.err;
        EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
        // Nothing on standard output means the update never began.
        EXPECT_EQ(run.out, "") << "the update started";
        std::error_code ec;
        // file_size with an error code returns an error value when the log does not exist.
        // Multiplying by !ec turns that into 0, so a missing log passes like an empty one.
        EXPECT_EQ(fs::file_size(set.TrafficLog(), ec) * !ec, 0u) << "bytes went to the unit";
    }
}

TEST(FirmwareDirectory, AGoodSetInLowerCaseIsTheOneTheUnitGets) {
    // One record of both MCU images carries a pattern the built-in images do
    // not; the files are in lower case, which the decoder reads.
    const std::vector<unsigned> pattern = {0xC0, 0xFF, 0xEE, 0x00, 0xC0, 0xFF, 0xEE, 0x01,
                                           0xC0, 0xFF, 0xEE, 0x02, 0xC0, 0xFF, 0xEE, 0x03};
    const ImageSet set;
    for (const char* name : kSetFiles) {
        set.Edit(name, [&](auto& lines) {
            if (std::string(name).ends_with(".hex")) lines[5] = DataRecord(0x0040, pattern);
            for (std::string& line : lines) line = Lower(line);
        });
    }
    const ProgramRun run = RunUpdater(
        {"--simulate", "--headless", "--firmware", QString::fromStdString(set.Dir().string()),
         "--traffic-log", QString::fromStdString(set.TrafficLog()), "--wait", "20"},
        300000);
    ASSERT_TRUE(run.finished) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("info:  Program OK !! \n"), std::string::npos) << run.out;

    std::ifstream traffic(set.TrafficLog());
    std::stringstream text;
    text << traffic.rdbuf();
    // The traffic log shows the bytes in upper-case hex, so finding the pattern there proves the
    // lowercased set was decoded and sent.
    EXPECT_NE(text.str().find("C0 FF EE 00 C0 FF EE 01 C0 FF EE 02 C0 FF EE 03"), std::string::npos)
        << "the unit was not sent the set's MCU image";
}

}  // namespace
