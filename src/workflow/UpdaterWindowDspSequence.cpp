// The DSP update: the image built from the embedded word table, sent in
// scrambled 32-byte blocks, one per acknowledgement.
#include "diagnostics/ImageDumpDialog.h"
#include "images/DspImageBuilder.h"
#include "images/FirmwareSet.h"
#include "protocol/CommandCodes.h"
#include "workflow/StatusBar.h"
#include "workflow/UpdaterWindow.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace {
constexpr int kDspLinkWaitMs = 10000;
}  // namespace

void UpdaterWindow::StartDspUpdate() {
    if (unit_ == nullptr) return;
    // A fresh link for the transfer; the one it replaces is closed and
    // released, not left running beside it.
    if (link_) {
        std::unique_ptr<LinkConnection> replaced = std::move(link_);
        replaced->Close();
    }
    AdoptLink(MakeLink());
    if (!OpenLink()) return;
    replyGate_ = 1;
    link_->SetWaitTimeout(kDspLinkWaitMs);
    SetLinkQuiet(link_.get(), true);
    SendPacket(MakeCommand(kUnitAddress, kCodeUnitType), true, true);
    step_ = UpdateStep::RunMode;
    statusBar_->SetSimpleText("Dsp Program");
    dspStartTimer_->start();
    statusBar_->SetColor(StatusBar::TransferColor());
    mcuUpdateAction_->setEnabled(false);
    dspUpdateAction_->setEnabled(false);
}

void UpdaterWindow::OnDspStartTimeout() {
    dspStartTimer_->stop();
    statusBar_->SetColor(StatusBar::TransferColor());
    BuildDspImageFromWords(firmware_->DspWords(useImageB != 0), imageBuffer, imageLength);
    if (imageDumpDialog_ != nullptr)
        imageDumpDialog_->ShowProgramData(imageBuffer.data(), imageLength, 0);
    dspBlockIndex = 0;
    SendDspBlock(dspBlockIndex);
    dspBlockCount = DspLastBlockIndex(imageLength);
    progressBar_->setMaximum(dspBlockCount);
    progressBar_->setValue(0);
    EnterPhase(UpdatePhase::Dsp);
    dspBlockIndex = 0;
}

void UpdaterWindow::SendDspBlock(std::int32_t blockIndex) {
    SendPacket(MakeDspBlock(blockIndex, imageBuffer, dspScrambleWord), true, true);
}
