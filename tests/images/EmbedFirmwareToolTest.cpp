/*
 * Runs the embed-firmware tool binary named by KESTRA_EMBED_FIRMWARE on copies of the placeholder
 * firmware files in a fresh temporary directory. It checks the exit status, the diagnostics in the
 * captured output, and which generated sources appear in the out directory.
 */
#include "RunCommand.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// These are passed in this order as the tool's first four arguments, followed by the output
// directory.
const char* const kFiles[] = {"mcu_image_a.hex", "mcu_image_b.hex", "dsp_words_a.txt",
                              "dsp_words_b.txt"};

class EmbedFirmwareTool : public ::testing::Test {
  protected:
    EmbedFirmwareTool() {
        for (const char* name : kFiles) {
            // Each test works on its own copies, so ReplaceLine and remove never touch the shipped
            // placeholders.
            fs::copy_file(fs::path(KESTRA_PLACEHOLDER_DIR) / name, fs::path(dir.Path()) / name);
        }
    }

    int Run(std::string& output) {
        // Each path is wrapped in single quotes so the shell keeps paths with spaces as one
        // argument.
        std::string command = "'" + std::string(KESTRA_EMBED_FIRMWARE) + "'";
        for (const char* name : kFiles)
            command += " '" + (fs::path(dir.Path()) / name).string() + "'";
        command += " '" + (fs::path(dir.Path()) / "out").string() + "'";
        return RunCommand(command, output);
    }

    // Replaces line n (from 1) of a copied file.
    void ReplaceLine(const char* name, std::size_t n, const std::string& text) {
        std::ifstream in(fs::path(dir.Path()) / name);
        std::string all, line;
        // Every line kept gets a trailing newline; if n is past the last line, nothing is
        // replaced.
        for (std::size_t i = 1; std::getline(in, line); ++i) all += (i == n ? text : line) + "\n";
        in.close();
        // The input stream is closed first, then a temporary stream truncates the file and writes
        // the whole text back.
        std::ofstream(fs::path(dir.Path()) / name, std::ios::trunc) << all;
    }

    TempDir dir{"embed-firmware"};
};

TEST_F(EmbedFirmwareTool, WritesBothTablesForGoodFiles) {
    std::string output;
    ASSERT_EQ(Run(output), 0) << output;
    EXPECT_TRUE(fs::exists(fs::path(dir.Path()) / "out" / "McuHexLines.cpp"));
    EXPECT_TRUE(fs::exists(fs::path(dir.Path()) / "out" / "DspWords.cpp"));
}

TEST_F(EmbedFirmwareTool, BrokenFilesFailTheBuildNamingFileLineAndRule) {
    ReplaceLine("mcu_image_b.hex", 101, ":10064000000000000000000000000000000000000");
    ReplaceLine("dsp_words_a.txt", 2,
                "0x00000000, 0x00000001, 0x00000000, 0x00000000,"
                " 0x00000000, 0x00000000, 0x00000000, 0x00000000,");
    std::string output;
    // Exit status 1 marks a failed check.
    EXPECT_EQ(Run(output), 1) << output;
    const std::string mcu = (fs::path(dir.Path()) / "mcu_image_b.hex").string();
    const std::string dsp = (fs::path(dir.Path()) / "dsp_words_a.txt").string();
    // Both broken files must be reported in one run, each as path, line, then "error:", so the
    // tool goes on checking after its first problem.
    EXPECT_NE(output.find(mcu + ":101: error: "), std::string::npos) << output;
    EXPECT_NE(output.find(dsp + ":2: error: word 1 must be 0"), std::string::npos) << output;
    // When any input fails, no McuHexLines.cpp is generated.
    EXPECT_FALSE(fs::exists(fs::path(dir.Path()) / "out" / "McuHexLines.cpp"));
}

TEST_F(EmbedFirmwareTool, MissingFileIsAnError) {
    fs::remove(fs::path(dir.Path()) / "dsp_words_b.txt");
    std::string output;
    EXPECT_EQ(Run(output), 1) << output;
    EXPECT_NE(output.find("dsp_words_b.txt: error: cannot read"), std::string::npos) << output;
}

}  // namespace
