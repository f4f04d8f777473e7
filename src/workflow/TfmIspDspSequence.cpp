// The DSP update: the image built from the embedded word table, sent in
// scrambled 32-byte blocks, one per acknowledgement.
#include "diagnostics/ImageDumpDialog.h"
#include "images/DspImageBuilder.h"
#include "link/CommandCodes.h"
#include "workflow/StatusBar.h"
#include "workflow/TfmIsp.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace {
constexpr int kDspLinkWaitMs = 10000;
}  // namespace

void TfmIsp::bnDspPorgramClick() {
    if (hidDevice == nullptr) return;
    // A fresh link for the transfer; the one it replaces is closed and
    // released, not left running beside it.
    if (link) {
        std::unique_ptr<LinkConnection> replaced = std::move(link);
        replaced->Close();
    }
    AdoptLink(MakeLink());
    if (!link->Open()) return;
    replyGate = 1;
    link->SetWaitTimeout(kDspLinkWaitMs);
    SetLinkQuiet(link.get(), true);
    SendPacket(MakeCommand(kUnitAddress, kCodeUnitType), true, true);
    controllerState = RunMode;
    sbStatus->SetSimpleText("Dsp Program");
    tmDspProgram->start();
    sbStatus->SetColor(StatusBar::TransferColor());
    bnMcuProgram->setEnabled(false);
    bnDspPorgram->setEnabled(false);
}

void TfmIsp::tmDspProgramTimer() {
    tmDspProgram->stop();
    sbStatus->SetColor(StatusBar::TransferColor());
    BuildDspImage(useImageB != 0, imageBuffer, imageLength);
    if (imageDumpDialog_ != nullptr)
        imageDumpDialog_->ShowProgramData(imageBuffer.data(), imageLength, 0);
    dspBlockIndex = 0;
    SendDspBlock(dspBlockIndex);
    dspBlockCount = DspLastBlockIndex(imageLength);
    pbProgress->setMaximum(dspBlockCount);
    pbProgress->setValue(0);
    dspBlockIndex = 0;
}

void TfmIsp::SendDspBlock(std::int32_t blockIndex) {
    SendPacket(MakeDspBlock(blockIndex, imageBuffer, dspScrambleWord), true, true);
}
