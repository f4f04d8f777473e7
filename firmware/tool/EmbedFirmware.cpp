// kestra_embed_firmware MCU_HEX_A MCU_HEX_B DSP_WORDS_A DSP_WORDS_B OUTPUT_DIR
//
// Checks the four firmware files against the structure the updater relies on
// and writes McuHexLines.cpp and DspWords.cpp into OUTPUT_DIR. Any broken
// rule is printed as "file:line: error: rule" and fails the build; nothing is
// written then.

#include "firmware/tool/TableSources.h"
#include "images/DspWords.h"
#include "images/DspWordsRules.h"
#include "images/McuHexRules.h"
#include "images/McuImageLayout.h"
#include "images/TextFile.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

// Enough to find the fault; a shifted file would otherwise print thousands.
constexpr std::size_t kProblemsShownPerFile = 20;

bool Report(const std::string& path, const std::vector<FirmwareProblem>& problems) {
    for (std::size_t i = 0; i < problems.size() && i < kProblemsShownPerFile; ++i) {
        std::cerr << FormatProblem(path, problems[i]) << "\n";
    }
    if (problems.size() > kProblemsShownPerFile) {
        std::cerr << path << ": note: " << problems.size() - kProblemsShownPerFile
                  << " more problems not shown\n";
    }
    return problems.empty();
}

std::optional<std::vector<std::string>> LoadMcu(const std::string& path,
                                                const McuImageLayout& layout) {
    std::string error;
    const std::optional<std::string> text = ReadTextFile(path, error);
    if (!text) {
        std::cerr << path << ": error: cannot read the MCU HEX file: " << error << "\n";
        return std::nullopt;
    }
    std::vector<std::string> lines = SplitLines(*text);
    if (!Report(path, CheckMcuHexLines(lines, layout))) return std::nullopt;
    return lines;
}

std::optional<std::vector<std::uint32_t>> LoadDsp(const std::string& path, std::size_t words) {
    std::string error;
    const std::optional<std::string> text = ReadTextFile(path, error);
    if (!text) {
        std::cerr << path << ": error: cannot read the DSP word file: " << error << "\n";
        return std::nullopt;
    }
    DspWordsFile file = ParseDspWords(*text, words);
    if (!Report(path, file.problems)) return std::nullopt;
    return std::move(file.words);
}

// The rename keeps a half-written source out of the build. The file is always
// rewritten: an output left older than its inputs would run this command on
// every build.
bool WriteSource(const std::filesystem::path& path, const std::string& text) {
    const std::filesystem::path temp = path.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            std::cerr << temp.string() << ": error: cannot write the generated source\n";
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::cerr << path.string() << ": error: " << ec.message() << "\n";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::cerr << "usage: kestra_embed_firmware MCU_HEX_A MCU_HEX_B DSP_WORDS_A DSP_WORDS_B "
                     "OUTPUT_DIR\n";
        return 2;
    }
    const auto mcuA = LoadMcu(argv[1], kMcuImageA);
    const auto mcuB = LoadMcu(argv[2], kMcuImageB);
    const auto dspA = LoadDsp(argv[3], kDspWordsACount);
    const auto dspB = LoadDsp(argv[4], kDspWordsBCount);
    if (!mcuA || !mcuB || !dspA || !dspB) {
        std::cerr << "kestra_embed_firmware: the firmware files do not keep the structure the "
                     "updater needs; see firmware/README.md\n";
        return 1;
    }

    const std::filesystem::path outDir(argv[5]);
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    const bool written = WriteSource(outDir / "McuHexLines.cpp", McuHexLinesSource(*mcuA, *mcuB)) &&
                         WriteSource(outDir / "DspWords.cpp", DspWordsSource(*dspA, *dspB));
    return written ? 0 : 1;
}
