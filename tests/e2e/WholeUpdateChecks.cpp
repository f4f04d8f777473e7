/*
 * Checks the end state of a whole update from three sides: the window's fields and status bar, the
 * order of the texts the user saw, and what the virtual unit holds and received. The expected
 * images come from MakeReferenceImages. The expected block counts are derived from their lengths:
 * McuDataBlocks gives the MCU count, and DspLastBlockIndex gives the DSP count. ExpectWholeUpdate
 * asserts that exactly one outcome has been recorded, so it is meant for use after WaitForOutcome.
 */
#include "e2e/WholeUpdateChecks.h"

#include "e2e/ReferenceImages.h"
#include "e2e/UnitLogQueries.h"
#include "images/DspImageBuilder.h"
#include "workflow/StatusBar.h"

#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using namespace std::chrono_literals;

namespace {

// MCU data blocks start at this offset in the image, and each carries up to kDataBlockBytes.
constexpr std::int32_t kStartProgramBytes = 48;
constexpr std::int32_t kDataBlockBytes = 56;

// The texts appear in this order, others may come between them.
void ExpectInOrder(const std::vector<QString>& seen, const std::vector<QString>& wanted,
                   const char* what) {
    // Walks seen once and moves on through wanted at each match, so wanted must appear as a
    // subsequence of seen. A failure names the first missing text and the text before it.
    std::size_t at = 0;
    for (const QString& text : seen) {
        if (at < wanted.size() && text == wanted[at]) ++at;
    }
    if (at < wanted.size()) {
        ADD_FAILURE() << what << ": \"" << wanted[at].toStdString()
                      << "\" not seen in its place (after \""
                      << (at == 0 ? std::string("the start") : wanted[at - 1].toStdString())
                      << "\")";
    }
}

}  // namespace

// Counts blocks of up to 56 bytes from offset 48 to imageLength, with at least one block. For 160
// bytes, blocks start at 48 and 104, and the second reaches 160, giving 2. For 100 bytes, the
// first block already reaches the end, giving 1. For 48 bytes or fewer the result is still 1.
int McuDataBlocks(std::int32_t imageLength) {
    std::int32_t offset = kStartProgramBytes;
    int blocks = 0;
    do {
        ++blocks;
        offset = offset < imageLength - kDataBlockBytes ? offset + kDataBlockBytes
                                                        : std::max(offset, imageLength);
    } while (offset < imageLength);
    return blocks;
}

void ExpectWholeUpdate(UpdaterRig& rig, bool expectImageB) {
    UpdaterWindow& w = rig.Window();
    // Exactly one outcome and exactly one message box, which must be the Program OK information.
    ASSERT_EQ(rig.Outcomes().size(), 1u);
    EXPECT_EQ(rig.Outcomes()[0], UpdaterWindow::Outcome::ProgramOk);
    ASSERT_EQ(rig.Messages().size(), 1u) << DescribeMessages(rig.Messages());
    EXPECT_EQ(rig.Messages()[0].kind, MessageKind::Information);
    EXPECT_EQ(rig.Messages()[0].text, " Program OK !! ");
    // Polled for up to 10 s instead of checked once, so a closing write logged after the outcome
    // still counts.
    EXPECT_TRUE(rig.PumpUntil([&] { return rig.TrafficContains(kClosingCommandLine); }, 10s))
        << "the closing 0x04 command was not written";

    const ReferenceImages reference = MakeReferenceImages(expectImageB);
    ASSERT_TRUE(reference.error.empty()) << reference.error;
    const auto imageLength = static_cast<std::int32_t>(reference.mcu.size());
    // The last DSP block index. The progress bar's maximum and the last Dsp text must both equal
    // it.
    const std::int32_t dspBlockCount =
        DspLastBlockIndex(static_cast<std::int32_t>(reference.dsp.size()));

    // The window at the end.
    EXPECT_EQ(w.useImageB, expectImageB ? 1u : 0u);
    EXPECT_EQ(w.step_, UpdateStep::RunMode);
    EXPECT_EQ(w.followUp_, 0u);
    EXPECT_EQ(w.mcuUpdateRunning_, 0u);
    EXPECT_FALSE(w.parameterAction_->isEnabled());
    EXPECT_EQ(w.Status().Color(), w.Status().ButtonFace());
    EXPECT_EQ(w.Status().PanelText(0), "Disconnect");
    EXPECT_EQ(w.Status().PanelText(1), "Detect Run HID");
    EXPECT_EQ(w.dspBlockCount, dspBlockCount);
    EXPECT_EQ(w.progressBar_->maximum(), dspBlockCount);
    EXPECT_EQ(w.progressBar_->value(), 0);

    // What the user saw on the way.
    const UnitOptions& unitOptions = rig.Unit().Options();
    // Blocks are numbered from 0, so the last one shown is the count less one.
    const int lastMcuBlock = McuDataBlocks(imageLength) - 1;
    std::vector<QString> simple;
    for (const auto& t : rig.SimpleTexts()) simple.push_back(t.text);
    ExpectInOrder(
        simple,
        {"Connect", "Sync Package", "Get Firmware Version", "Get Device ID",
         QString::asprintf("Device ID : %08X, %08X, %08X", unitOptions.deviceId, 0u, 0u),
         "Read Config", "Sync Program", "Start Program", "Mcu Programing 0",
         QStringLiteral("Mcu Programing %1").arg(lastMcuBlock), "MCU Reset", "Parameter Data",
         "Dsp Program", "Dsp Progrmming 0", QStringLiteral("Dsp Progrmming %1").arg(dspBlockCount)},
        "simple text");
    // Neither transfer may show a text for a block past its last.
    EXPECT_FALSE(rig.SimpleTextSeen(QStringLiteral("Mcu Programing %1").arg(lastMcuBlock + 1)));
    EXPECT_FALSE(rig.SimpleTextSeen(QStringLiteral("Dsp Progrmming %1").arg(dspBlockCount + 1)));
    ExpectInOrder(rig.PanelTexts(1), {"Detect Update HID", "No Device", "Detect Run HID"},
                  "panel 1");

    // What the unit holds and received.
    const UnitState unit = rig.Unit().State();
    EXPECT_EQ(unit.mode, UnitMode::Run);
    EXPECT_TRUE(unit.runsUpdatedFirmware);
    EXPECT_TRUE(unit.mcuComplete);
    EXPECT_EQ(unit.mcuStartAddress, 0u);
    EXPECT_EQ(unit.mcuDeclaredLength, reference.mcu.size());
    // Compared byte for byte. The DSP image below is compared unscrambled, after checking that the
    // window's scramble word equals the unit's.
    EXPECT_TRUE(unit.mcuImage == reference.mcu)
        << "the unit's MCU image (" << unit.mcuImage.size()
        << " bytes) differs from the decoded one (" << reference.mcu.size() << " bytes)";
    EXPECT_EQ(w.dspScrambleWord, unit.scrambleWord);
    EXPECT_TRUE(unit.dspCheck.Ok());
    EXPECT_TRUE(unit.dspImage == reference.dsp)
        << "the unit's DSP image (" << unit.dspImage.size()
        << " bytes, unscrambled) differs from the built one (" << reference.dsp.size() << " bytes)";
    // Blocks 0 through dspBlockCount inclusive, hence one more than the count.
    EXPECT_EQ(CountReceived(unit, UnitMode::Run, 0x53), static_cast<std::size_t>(dspBlockCount) + 1)
        << "every DSP block from 0 to the count, once";
    // Update-mode reports with command 0x00, one for each MCU data block.
    EXPECT_EQ(CountReceived(unit, UnitMode::Update, 0x00),
              static_cast<std::size_t>(lastMcuBlock) + 1)
        << "every program-data block, once";
}
