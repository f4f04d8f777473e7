/*
 * Builds firmware sets in two ways. Embedded wraps the compiled-in tables once. LoadDirectory
 * reads the four files, runs the same structure checks on each and collects a capped list of
 * problem texts; only when nothing is wrong does it return a set that owns its text and words and
 * holds views into them. A loaded set counts as placeholder only when the built-in set is one and
 * all four images equal it.
 */
#include "images/FirmwareSet.h"

#include "images/DspWords.h"
#include "images/DspWordsRules.h"
#include "images/FirmwareOrigin.h"
#include "images/McuHexLines.h"
#include "images/McuHexRules.h"
#include "images/McuImageLayout.h"
#include "images/TextFile.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <tuple>

namespace {

// Enough to find the fault; a shifted file would otherwise list thousands.
constexpr std::size_t kProblemsPerFile = 20;

// Keeps at most 20 texts for each file, plus a note for the rest: 25 findings give 20 lines and "5
// more problems not shown".
void Collect(const std::string& path, const std::vector<FirmwareProblem>& found,
             std::vector<std::string>* problems) {
    for (std::size_t i = 0; i < found.size() && i < kProblemsPerFile; ++i)
        problems->push_back(FormatProblem(path, found[i]));
    if (found.size() > kProblemsPerFile) {
        problems->push_back(path + ": note: " + std::to_string(found.size() - kProblemsPerFile) +
                            " more problems not shown");
    }
}

// On a read error, adds one problem and returns nullopt; the caller then skips that file's checks
// but still reads the others, so every unreadable file is reported.
std::optional<std::string> Read(const std::string& path, const char* what,
                                std::vector<std::string>* problems) {
    std::string error;
    std::optional<std::string> text = ReadTextFile(path, error);
    if (!text) problems->push_back(path + ": error: cannot read the " + what + ": " + error);
    return text;
}

// Hex digits in either case stand for the same bytes.
bool SameLines(std::span<const std::string_view> a, std::span<const std::string_view> b) {
    // Only a to f are raised to upper case, by subtracting 32; every other character compares as
    // it is. The four-iterator std::equal also requires equal lengths.
    const auto upper = [](char c) { return c >= 'a' && c <= 'f' ? static_cast<char>(c - 32) : c; };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&](std::string_view x, std::string_view y) {
                          return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                                            [&](char p, char q) { return upper(p) == upper(q); });
                      });
}

}  // namespace

const FirmwareSet& FirmwareSet::Embedded() {
    // A function-local static is set up once, even when several threads call Embedded; the set is
    // never deleted, so the returned reference stays valid until the program ends.
    static const FirmwareSet* const embedded = [] {
        auto* set = new FirmwareSet();
        // The views point into mcuHexLines, which has static storage, and cover layout.lineCount
        // lines from layout.firstLine.
        const auto view = [](const McuImageLayout& layout) {
            return std::vector<std::string_view>(
                mcuHexLines.begin() + static_cast<std::ptrdiff_t>(layout.firstLine),
                mcuHexLines.begin() +
                    static_cast<std::ptrdiff_t>(layout.firstLine + layout.lineCount));
        };
        set->mcuA_ = view(kMcuImageA);
        set->mcuB_ = view(kMcuImageB);
        // These spans refer to the static word tables; the owned vectors stay empty.
        set->dspA_ = dspWordsA;
        set->dspB_ = dspWordsB;
        set->origin_ = "built in";
        set->placeholder_ = FirmwareIsPlaceholder();
        return set;
    }();
    return *embedded;
}

std::unique_ptr<FirmwareSet> FirmwareSet::LoadDirectory(const std::string& dir,
                                                        std::vector<std::string>* problems) {
    std::vector<std::string> ignored;
    // A null problems is replaced by a local vector, so the code below can push without checks;
    // clearing makes the result reflect only this call.
    if (problems == nullptr) problems = &ignored;
    problems->clear();
    std::error_code ec;
    // The error_code overload does not throw; a path that cannot be examined counts as not a
    // directory.
    if (!std::filesystem::is_directory(dir, ec)) {
        problems->push_back(dir + ": error: not a directory");
        return nullptr;
    }
    const auto path = [&](const char* name) {
        return (std::filesystem::path(dir) / name).string();
    };

    // The constructor is private, so new is used here. Copying is deleted and no move is declared,
    // so the set stays where it is and its views keep pointing at its own members.
    std::unique_ptr<FirmwareSet> set(new FirmwareSet());
    std::vector<std::string> linesA, linesB;
    for (const auto& [name, layout, lines] : {std::tuple{kMcuImageAFile, &kMcuImageA, &linesA},
                                              std::tuple{kMcuImageBFile, &kMcuImageB, &linesB}}) {
        const std::string file = path(name);
        if (const auto text = Read(file, "MCU HEX file", problems)) {
            *lines = SplitLines(*text);
            // A set read at run time may use lower-case hex digits.
            Collect(file, CheckMcuHexLines(*lines, *layout, HexDigitCase::Either), problems);
        }
    }
    for (const auto& [name, count, words] :
         {std::tuple{kDspWordsAFile, kDspWordsACount, &set->ownedDspA_},
          std::tuple{kDspWordsBFile, kDspWordsBCount, &set->ownedDspB_}}) {
        const std::string file = path(name);
        if (const auto text = Read(file, "DSP word file", problems)) {
            // The words are moved in even when problems were found; the whole set is dropped at
            // the next check anyway.
            DspWordsFile parsed = ParseDspWords(*text, count);
            Collect(file, parsed.problems, problems);
            *words = std::move(parsed.words);
        }
    }
    // Any problem, read errors included, ends the load; the unique_ptr deletes the partly filled
    // set.
    if (!problems->empty()) return nullptr;

    // The views point into ownedLines_, which is complete before they are made.
    set->ownedLines_ = std::move(linesA);
    // Remembers where image B's lines begin in the combined vector, so the loop below can send the
    // first countA lines to mcuA_ and the rest to mcuB_.
    const std::size_t countA = set->ownedLines_.size();
    set->ownedLines_.insert(set->ownedLines_.end(), std::make_move_iterator(linesB.begin()),
                            std::make_move_iterator(linesB.end()));
    // The views are taken only after the last insert, and ownedLines_ is not changed afterwards.
    for (std::size_t i = 0; i < set->ownedLines_.size(); ++i)
        (i < countA ? set->mcuA_ : set->mcuB_).emplace_back(set->ownedLines_[i]);
    // The spans refer to the owned vectors, which are not changed after this point.
    set->dspA_ = set->ownedDspA_;
    set->dspB_ = set->ownedDspB_;
    // The non-throwing absolute sets ec on failure and clears it on success; on failure the
    // directory is shown exactly as given.
    set->origin_ = std::filesystem::absolute(dir, ec).lexically_normal().string();
    if (ec) set->origin_ = dir;

    // A copy of the repository's placeholders is as unfit for a real unit as
    // the built-in placeholders.
    const FirmwareSet& embedded = Embedded();
    // The && chain stops at once when the built-in set is not a placeholder. MCU lines are
    // compared with case folded, since a loaded file may use lower case; DSP words must be equal.
    set->placeholder_ = embedded.IsPlaceholder() && SameLines(set->mcuA_, embedded.mcuA_) &&
                        SameLines(set->mcuB_, embedded.mcuB_) &&
                        std::ranges::equal(set->dspA_, embedded.dspA_) &&
                        std::ranges::equal(set->dspB_, embedded.dspB_);
    return set;
}
