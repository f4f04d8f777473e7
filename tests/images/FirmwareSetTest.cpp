/*
 * Tests loading a firmware set from a directory, using copies of the four files in
 * KESTRA_PLACEHOLDER_DIR with every letter lowered. CheckMcuHexLines rejects lower-case hex lines
 * unless HexDigitCase::Either is passed, yet FirmwareSet::LoadDirectory accepts them. A lowered
 * copy must still report IsPlaceholder() the way FirmwareIsPlaceholder() does and match
 * FirmwareSet::Embedded(). Changed DSP words must clear IsPlaceholder(). A broken directory must
 * produce one "error:" problem for each bad file. Each test works in its own TempDir, so the
 * copies never touch the source directory.
 */
#include "images/FirmwareOrigin.h"
#include "images/FirmwareSet.h"
#include "images/McuHexRules.h"
#include "images/McuImageLayout.h"
#include "images/TextFile.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// The four files a set directory is loaded from; CopyLowerCase copies exactly these.
const char* const kFiles[] = {FirmwareSet::kMcuImageAFile, FirmwareSet::kMcuImageBFile,
                              FirmwareSet::kDspWordsAFile, FirmwareSet::kDspWordsBFile};

// The placeholder files copied into dir, every letter in lower case.
void CopyLowerCase(const fs::path& dir) {
    for (const char* name : kFiles) {
        std::string error;
        std::string text = *ReadTextFile((fs::path(KESTRA_PLACEHOLDER_DIR) / name).string(), error);
        // Each char goes through unsigned char first, because std::tolower is undefined for
        // negative values other than EOF.
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // Binary mode writes the lowered text byte for byte, with no line-end translation.
        std::ofstream(dir / name, std::ios::binary) << text;
    }
}

TEST(FirmwareSet, TheRulesAcceptLowerCaseOnlyWhenAskedTo) {
    std::string error;
    std::vector<std::string> lines = SplitLines(*ReadTextFile(
        (fs::path(KESTRA_PLACEHOLDER_DIR) / FirmwareSet::kMcuImageAFile).string(), error));
    for (std::string& line : lines)
        std::transform(line.begin(), line.end(), line.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // With the default digit case the lowered lines give a non-empty problem list; Either accepts
    // the same lines.
    EXPECT_FALSE(CheckMcuHexLines(lines, kMcuImageA).empty());
    EXPECT_TRUE(CheckMcuHexLines(lines, kMcuImageA, HexDigitCase::Either).empty());
}

TEST(FirmwareSet, ALowerCaseCopyOfThePlaceholdersIsStillThePlaceholders) {
    // A renamed or re-cased copy of the stand-in bytes must not pass for the
    // maker's firmware and reach a real unit.
    TempDir dir("firmware-set-lower");
    CopyLowerCase(fs::path(dir.Path()));
    std::vector<std::string> problems;
    const auto set = FirmwareSet::LoadDirectory(fs::path(dir.Path()).string(), &problems);
    ASSERT_NE(set, nullptr) << (problems.empty() ? "" : problems.front());
    // The test compares against FirmwareIsPlaceholder() rather than true, so it holds for
    // whichever set is built in.
    EXPECT_EQ(set->IsPlaceholder(), FirmwareIsPlaceholder());
    // Origin() is the directory made absolute and lexically normalized, not the string that was
    // passed in.
    EXPECT_EQ(set->Origin(), fs::absolute(fs::path(dir.Path())).lexically_normal().string());
    const FirmwareSet& embedded = FirmwareSet::Embedded();
    for (const bool imageB : {false, true}) {
        // Only the MCU line counts are compared, since the lines differ from the embedded ones in
        // letter case; the DSP words are compared as parsed numbers.
        ASSERT_EQ(set->McuLines(imageB).size(), embedded.McuLines(imageB).size());
        EXPECT_TRUE(std::ranges::equal(set->DspWords(imageB), embedded.DspWords(imageB)));
    }
    // The loaded lines keep the case of the file: the end-of-file record stays lower case.
    EXPECT_EQ(set->McuLines(true).back(), ":00000001ff");
}

TEST(FirmwareSet, AChangedSetIsNotThePlaceholders) {
    TempDir dir("firmware-set-changed");
    CopyLowerCase(fs::path(dir.Path()));
    {
        std::ofstream words(fs::path(dir.Path()) / FirmwareSet::kDspWordsBFile, std::ios::binary);
        // Of the 6153 lines, indices 7 through 6056 hold 0x12345678 and the first 7 and last 96
        // hold zero, so index 7 is the first changed word (checked below).
        for (std::size_t i = 0; i < 6153; ++i)
            words << (i >= 7 && i < 6153 - 96 ? "0x12345678,\n" : "0x0,\n");
    }
    std::vector<std::string> problems;
    const auto set = FirmwareSet::LoadDirectory(fs::path(dir.Path()).string(), &problems);
    ASSERT_NE(set, nullptr) << (problems.empty() ? "" : problems.front());
    EXPECT_FALSE(set->IsPlaceholder());
    EXPECT_EQ(set->DspWords(true)[7], 0x12345678u);
}

TEST(FirmwareSet, EveryBrokenFileIsNamedNotJustTheFirst) {
    TempDir dir("firmware-set-broken");
    CopyLowerCase(fs::path(dir.Path()));
    // Image B is removed and DSP words A is cut to two words, so two different files are broken at
    // once.
    fs::remove(fs::path(dir.Path()) / FirmwareSet::kMcuImageBFile);
    std::ofstream(fs::path(dir.Path()) / FirmwareSet::kDspWordsAFile, std::ios::trunc)
        << "0x0, 0x1\n";
    std::vector<std::string> problems;
    EXPECT_EQ(FirmwareSet::LoadDirectory(fs::path(dir.Path()).string(), &problems), nullptr);
    const auto named = [&](const std::string& file) {
        return std::ranges::any_of(problems, [&](const std::string& p) {
            return p.find(file) != std::string::npos && p.find("error:") != std::string::npos;
        });
    };
    EXPECT_TRUE(named(FirmwareSet::kMcuImageBFile));
    EXPECT_TRUE(named(FirmwareSet::kDspWordsAFile));
    // Image A was left intact, so no problem may name it: problems are reported for each file, not
    // for the set.
    EXPECT_FALSE(named(FirmwareSet::kMcuImageAFile));

    // problems still holds the earlier entries, but after this call it has exactly one entry, the
    // one for the missing directory.
    EXPECT_EQ(FirmwareSet::LoadDirectory((fs::path(dir.Path()) / "none").string(), &problems),
              nullptr);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("not a directory"), std::string::npos);
}

}  // namespace
