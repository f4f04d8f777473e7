/*
 * Checks the rules for MCU hex files and DSP word files. CheckMcuHexLines compares lines against a
 * layout such as kMcuImageA, and ParseDspWords reads words against an expected count. Both report
 * FirmwareProblem entries with a line number from 1 (0 for the whole file) and rule text, which
 * FormatProblem prints in compiler style. The tests first require the shipped placeholder files to
 * pass. Each case then changes one line and asserts that a problem names that line and rule.
 */
#include "images/DspWords.h"
#include "images/DspWordsRules.h"
#include "images/McuHexRules.h"
#include "images/McuImageLayout.h"
#include "images/TextFile.h"

#include "HexRecord.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// A read failure fails the test but returns an empty text, so the caller can go on.
std::string ReadPlaceholder(const std::string& name) {
    std::string error;
    const auto text = ReadTextFile(std::string(KESTRA_PLACEHOLDER_DIR) + "/" + name, error);
    EXPECT_TRUE(text.has_value()) << name << ": " << error;
    return text.value_or("");
}

// Read once and kept in a static; tests copy it before changing lines.
const Lines& PlaceholderA() {
    static const Lines lines = SplitLines(ReadPlaceholder("mcu_image_a.hex"));
    return lines;
}

// Joins the formatted problems; an empty result means none, so comparing with "" prints every
// problem on failure.
std::string Describe(const std::vector<FirmwareProblem>& problems) {
    std::string text;
    for (const auto& p : problems) text += FormatProblem("file", p) + "\n";
    return text;
}

// The line must match exactly, while the rule only needs to contain the given fragment.
bool Has(const std::vector<FirmwareProblem>& problems, std::size_t line, const std::string& rule) {
    for (const auto& p : problems) {
        if (p.line == line && p.rule.find(rule) != std::string::npos) return true;
    }
    return false;
}

TEST(McuHexRules, ShippedFilesKeepTheStructure) {
    EXPECT_EQ(Describe(CheckMcuHexLines(PlaceholderA(), kMcuImageA)), "");
    const Lines b = SplitLines(ReadPlaceholder("mcu_image_b.hex"));
    EXPECT_EQ(Describe(CheckMcuHexLines(b, kMcuImageB)), "");
    // B's lines checked against A's layout fail as a whole-file problem, because A needs exactly
    // 3654 lines.
    EXPECT_TRUE(Has(CheckMcuHexLines(b, kMcuImageA), 0, "needs exactly 3654"));
}

struct McuCase {
    const char* name;
    std::function<void(Lines&)> mutate;
    std::size_t line;  // from 1; 0 for the whole file
    const char* rule;
};

// Lines after the low data records are reached as kLowA + k; index i is line i + 1 in the expected
// results.
const std::size_t kLowA = kMcuImageA.lowDataRecords;

const McuCase kMcuCases[] = {
    {"a record dropped", [](Lines& l) { l.erase(l.begin() + 16); }, 17, "must be at 0x00F0"},
    {"a record dropped: line count", [](Lines& l) { l.erase(l.begin() + 16); }, 0,
     "has 3653 lines"},
    {"two records swapped", [](Lines& l) { std::swap(l[20], l[21]); }, 21, "must be at 0x0130"},
    {"a checksum", [](Lines& l) { l[99].back() = l[99].back() == '0' ? '1' : '0'; }, 100,
     "checksum"},
    {"lower case",
     [](Lines& l) {
         // DataRecord builds a well-formed record, so lowering its case is the only rule broken.
         l[5] = DataRecord(0x0040, std::vector<std::uint8_t>(16, 0xAB));
         for (char& c : l[5]) c = static_cast<char>(std::tolower(c));
     },
     6, "upper case"},
    {"not a hex digit", [](Lines& l) { l[7][12] = 'G'; }, 8, "column 13 is not a hex digit"},
    {"no colon", [](Lines& l) { l[3] = l[3].substr(1); }, 4, "begin with ':'"},
    {"17 data bytes", [](Lines& l) { l[1] = DataRecord(0x0000, Ramp(1, 17)); }, 2,
     "at most 43 characters"},
    {"byte count against length", [](Lines& l) { l[2] = ":0F" + l[2].substr(3); }, 3,
     "byte count 0x0F"},
    {"an 8-byte low record", [](Lines& l) { l[1] = DataRecord(0x0000, Ramp(1, 8)); }, 2,
     "16 bytes"},
    {"first record upper address", [](Lines& l) { l[0] = ExtendedLinear(0x0002); }, 1,
     "extended linear address record for 0x0000"},
    {"second address record", [](Lines& l) { l[kLowA + 1] = ExtendedSegment(0x1000); }, kLowA + 2,
     "for 0x0001"},
    {"high record address", [](Lines& l) { l[kLowA + 2] = DataRecord(0x0DF0, Ramp(1, 8)); },
     kLowA + 3, "8-byte data record at 0x0DF8"},
    {"start address kind",
     [](Lines& l) {
         // Intel HEX type 0x03 stands where the layout wants the start linear address record.
         l[kLowA + 3] = HexRecord(0x03, 0, {0, 0, 1, 0});
     },
     kLowA + 4, "start linear address"},
    {"end of file",
     [](Lines& l) {
         // Type 0x05 stands where the end-of-file record belongs.
         l[kLowA + 4] = HexRecord(0x05, 0, {0, 0, 1, 0});
     },
     kLowA + 5, "end-of-file record"},
    {"a line after the end", [](Lines& l) { l.push_back(kEndOfFile); }, kLowA + 6,
     "no line may follow"},
};

TEST(McuHexRules, BrokenRulesNameTheirLine) {
    for (const McuCase& c : kMcuCases) {
        SCOPED_TRACE(c.name);
        Lines lines = PlaceholderA();
        c.mutate(lines);
        const auto problems = CheckMcuHexLines(lines, kMcuImageA);
        EXPECT_TRUE(Has(problems, c.line, c.rule)) << Describe(problems);
    }
}

TEST(McuHexRules, AShiftIsReportedOnceNotOnEveryLaterLine) {
    Lines lines = PlaceholderA();
    lines.erase(lines.begin() + 16);
    // Removing one line must give exactly two problems, so the checker realigns after the gap
    // instead of flagging every later address.
    EXPECT_EQ(CheckMcuHexLines(lines, kMcuImageA).size(), 2u);  // line count + line 17
}

TEST(DspWordsRules, ShippedFilesKeepTheStructure) {
    const DspWordsFile a = ParseDspWords(ReadPlaceholder("dsp_words_a.txt"), kDspWordsACount);
    EXPECT_EQ(Describe(a.problems), "");
    EXPECT_EQ(a.words.size(), kDspWordsACount);
    const DspWordsFile b = ParseDspWords(ReadPlaceholder("dsp_words_b.txt"), kDspWordsBCount);
    EXPECT_EQ(Describe(b.problems), "");
    EXPECT_EQ(b.words.size(), kDspWordsBCount);
}

// A block of n words: 7 zeros, n - 103 words 0x00000011, 96 zeros, one a line.
std::string Block(std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
        // With n = 200, words 0 to 6 and 104 to 199 are zero, and words 7 to 103 are 0x11.
        const bool zero = i < kDspLeadingZeroWords || i >= n - kDspTrailingZeroWords;
        text += zero ? "0x00000000,\n" : "0x00000011,\n";
    }
    return text;
}

TEST(DspWordsRules, FormatsTheMakersDumpsUse) {
    // A CRLF comment line comes first, then 200 words; the final "0x0" has no comma or newline and
    // still counts as word 201.
    const std::string text = "// DSP block\r\n" + Block(200) + "0x0";
    const DspWordsFile file = ParseDspWords(text, 201);
    EXPECT_EQ(Describe(file.problems), "");
    ASSERT_EQ(file.words.size(), 201u);
    EXPECT_EQ(file.words[7], 0x11u);

    // Only the 0x word form matters here; four words cannot keep the zero rules.
    const DspWordsFile packed = ParseDspWords("0x0,0X0 0xAbCdEf01,\t0x0 // four\n", 4);
    // Four words cannot hold the leading and trailing zero runs, so only the absence of a
    // bad-token problem is checked.
    EXPECT_FALSE(Has(packed.problems, 1, "is not a word")) << Describe(packed.problems);
    EXPECT_EQ(packed.words, (std::vector<std::uint32_t>{0, 0, 0xABCDEF01, 0}));
}

struct DspCase {
    const char* name;
    std::string text;
    std::size_t line;
    const char* rule;
};

std::string Replace(std::string text, std::size_t wordIndex, const std::string& token) {
    // Each Block line is "0x" plus 8 digits, a comma and a newline, 12 characters in all, so word
    // i's 10-character token starts at 12i and sits on line i + 1.
    text.replace(wordIndex * 12, 10, token);
    return text;
}

const DspCase kDspCases[] = {
    {"one word short", Block(199), 0, "holds 199 words; this block needs exactly 200"},
    {"a leading word not zero", Replace(Block(200), 6, "0x00000001"), 7, "word 6 must be 0"},
    {"a trailing word not zero", Replace(Block(200), 104, "0x00000001"), 105, "word 104 must be 0"},
    {"nine digits", Replace(Block(200), 10, "0x1234567890"), 11, "is not a word"},
    {"no prefix", Replace(Block(200), 10, "0000000011"), 11, "is not a word"},
    {"a stray character", Replace(Block(200), 10, "0x0000001G"), 11, "is not a word"},
};

TEST(DspWordsRules, BrokenRulesNameTheirLine) {
    for (const DspCase& c : kDspCases) {
        SCOPED_TRACE(c.name);
        const DspWordsFile file = ParseDspWords(c.text, 200);
        EXPECT_TRUE(Has(file.problems, c.line, c.rule)) << Describe(file.problems);
    }
}

TEST(FirmwareProblem, CompilerStyleText) {
    EXPECT_EQ(FormatProblem("fw/a.hex", {17, "rule"}), "fw/a.hex:17: error: rule");
    EXPECT_EQ(FormatProblem("fw/a.hex", {0, "rule"}), "fw/a.hex: error: rule");
}

}  // namespace
