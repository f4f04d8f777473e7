// The decoded flat image against an independent reading of the same HEX text:
// srec_cat (Debian's srecord) turns the records into a binary file whose byte
// i is address i, gaps filled with zeros.

#include "images/McuHexLines.h"
#include "images/McuImageDecoder.h"
#include "images/McuImageLayout.h"

#include "RunCommand.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

TEST(SrecCat, EmbeddedImagesDecodeToWhatSrecCatMakesOfThem) {
    // The srec_cat path is fixed when the build is configured; an empty path makes the test fail
    // rather than skip.
    const std::string srecCat = KESTRA_SREC_CAT;
    ASSERT_FALSE(srecCat.empty())
        << "srec_cat was not found when the build was configured. Install Debian's srecord "
           "package (scripts/install-deps.sh does) and configure again; this comparison "
           "cannot be skipped.";

    TempDir dir("srec-cat");
    auto buffer = std::make_unique<std::array<std::uint8_t, kImageBufferBytes>>();
    for (const McuImageLayout& layout : {kMcuImageA, kMcuImageB}) {
        // The image is identified by its first line, since A and B start at different lines of
        // mcuHexLines.
        const bool imageB = layout.firstLine == kMcuImageB.firstLine;
        SCOPED_TRACE(imageB ? "image B" : "image A");

        const auto hexPath = std::filesystem::path(dir.Path()) / "image.hex";
        const auto binPath = std::filesystem::path(dir.Path()) / "image.bin";
        {
            std::ofstream hex(hexPath, std::ios::trunc);
            for (std::size_t i = 0; i < layout.lineCount; ++i) {
                hex << mcuHexLines[layout.firstLine + i] << "\r\n";
            }
        }
        std::string output;
        // srec_cat reads the lines as Intel HEX and writes them as a flat binary in which byte i
        // is address i. Paths are single-quoted for the shell, and a nonzero exit shows its
        // output.
        ASSERT_EQ(RunCommand("'" + srecCat + "' '" + hexPath.string() + "' -Intel -o '" +
                                 binPath.string() + "' -Binary",
                             output),
                  0)
            << output;
        std::ifstream bin(binPath, std::ios::binary);
        const std::vector<std::uint8_t> reference((std::istreambuf_iterator<char>(bin)),
                                                  std::istreambuf_iterator<char>());
        // From address 0 through the 8-byte record at 0x10DF8.
        ASSERT_EQ(reference.size(), kMcuHighRecordAddress + kMcuHighRecordBytes);

        // An empty sink is passed, so a checksum error would show only as a false return.
        std::int32_t imageLength = 0;
        ASSERT_TRUE(DecodeMcuImage(imageB, kMcuDecodeCapacity, *buffer, imageLength, {}));
        EXPECT_EQ(imageLength, layout.dataBytes);
        // Only the bytes up to the end of the reference file are compared. ASSERT stops at the
        // first mismatch and names its address.
        for (std::size_t i = 0; i < reference.size(); ++i) {
            ASSERT_EQ((*buffer)[i], reference[i]) << "address " << i;
        }
    }
}

}  // namespace
