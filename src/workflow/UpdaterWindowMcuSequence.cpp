// The MCU update: from the Start button through the boot loader's steps to
// the follow-up phases that end in " Program OK !! ".
#include "diagnostics/ImageDumpDialog.h"
#include "images/FirmwareSet.h"
#include "images/McuImageDecoder.h"
#include "images/McuImageLayout.h"
#include "protocol/BootStepBlock.h"
#include "protocol/CommandCodes.h"
#include "workflow/StatusBar.h"
#include "workflow/UpdaterWindow.h"

#include <QLoggingCategory>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstring>

Q_DECLARE_LOGGING_CATEGORY(lcWorkflow)

namespace {
// Wait timeout for a link that StartMcuUpdate has to open itself, used when the unit is still in
// run mode and no link is already held.
constexpr int kMcuLinkWaitMs = 5000;
// Wait timeout set on the link once the follow-up sequence reaches its last step.
constexpr int kFinalLinkWaitMs = 500;
}  // namespace

// Start is disabled first so it cannot be pressed twice. The fallback timer is armed before the
// identity query, and any reply to that query stops it in HandleIdleReply. If the query cannot
// even be sent because no run-mode device is shown, only the timer moves the workflow on.
void UpdaterWindow::StartUpdate() {
    startButton_->setEnabled(false);
    EnterPhase(UpdatePhase::CheckUnit);
    bootLoaderFallbackTimer_->start();
    QueryIdentity();
}

// unitRejected is set to 1 by RejectUnit and to 0 by AcceptUnit. So a silent unit is taken as
// being in its boot loader and gets image B, while a refused one only gets the Start button back.
void UpdaterWindow::OnBootLoaderFallbackTimeout() {
    bootLoaderFallbackTimer_->stop();
    if (unitRejected == 0) {
        // No answer in run mode: a unit in its boot loader does not answer
        // the identity query, and gets image B.
        useImageB = 1;
        StartMcuUpdate();
    } else {
        startButton_->setEnabled(true);
    }
}

// Checks the firmware set, decodes the MCU image into imageBuffer, and tells a run-mode unit to
// enter its boot loader. It then leaves the rest to bootModeWaitTimer_. Every early return
// re-enables Start and reports StepFailed.
void UpdaterWindow::StartMcuUpdate() {
    if (firmware_->IsPlaceholder() && !placeholderAllowed_) {
        // The repository's stand-in bytes are no program: a real unit would
        // be left without working firmware.
        ShowMessage(MessageKind::Error,
                    "This build carries placeholder firmware, not the unit's. It updates only "
                    "virtual units (--simulate, --vbus); build with the maker's firmware files to "
                    "update a real one.");
        startButton_->setEnabled(true);
        Report(Outcome::StepFailed);
        return;
    }
    // The image is decoded before the unit is told anything: a unit must
    // never be sent into its boot loader for an image that is incomplete.
    bool messageShown = false;
    // Filled by DecodeHexLines only when decoding stops. The callback sets messageShown, so the
    // reason is not shown a second time below.
    std::string whyStopped;
    const bool decoded = DecodeHexLines(
        firmware_->McuLines(useImageB != 0), kMcuDecodeCapacity, imageBuffer, imageLength,
        [&](const std::string& text) {
            messageShown = true;
            ShowMessage(MessageKind::Error, text);
        },
        &whyStopped);
    if (!decoded) {
        // For example, a failure while decoding image B is logged and shown as "MCU image B, "
        // followed by the decoder's reason.
        whyStopped = std::string("MCU image ") + (useImageB != 0 ? "B" : "A") + ", " + whyStopped;
        qCWarning(lcWorkflow) << "MCU image not decoded:" << QString::fromStdString(whyStopped);
        if (!messageShown) ShowMessage(MessageKind::Error, whyStopped);
        startButton_->setEnabled(true);
        Report(Outcome::StepFailed);
        return;
    }

    // Only a unit seen in run mode is sent into its boot loader. A unit reached through the
    // fallback path is assumed to be there already and gets no commands here.
    if (statusBar_->PanelText(1) == "Detect Run HID") {
        if (!link_) {
            AdoptLink(MakeLink());
            if (OpenLink()) {
                replyGate_ = 1;
                // The wait timeout is set only when the link actually opened. A link that was
                // already held keeps its own timeout.
                link_->SetWaitTimeout(kMcuLinkWaitMs);
            }
        }
        SetLinkQuiet(link_.get(), true);
        SendPacket(MakeCommand(kUnitAddress, kCodeUnitType), true, true);
        // Sent after the unit type command on the same link, as a separate packet.
        SendPacket(MakeEnterBootLoader(kCodeIapReset), true, true);
    }
    statusBar_->SetColor(StatusBar::TransferColor());
    if (imageDumpDialog_ != nullptr)
        imageDumpDialog_->ShowProgramData(imageBuffer.data(), imageLength, 0);
    // One step more than the number of whole data blocks. For example, if kDataBytes were 48, a
    // 1000-byte image gives 1000 / 48 + 1 = 21.
    progressBar_->setMaximum(imageLength / static_cast<std::int32_t>(boot_block::kDataBytes) + 1);
    mcuUpdateAction_->setEnabled(false);
    // Cleared again only when the follow-up sequence finishes (OnRunStepTimeout, case 1) or when
    // the parameter data is refused.
    mcuUpdateRunning_ = 1;
    // The timer keeps calling OnBootModeWaitTimeout until the boot-loader device is reported.
    bootModeWaitTimer_->start();
    startButton_->setEnabled(false);
}

// Returns without stopping the timer while the status panel does not yet show the boot-loader
// device, so this polls on every tick. followUp_ = 3 arms the run-step countdown handled by
// OnRunStepTimeout.
void UpdaterWindow::OnBootModeWaitTimeout() {
    if (statusBar_->PanelText(1) != "Detect Update HID") return;
    bootModeWaitTimer_->stop();
    // A countdown of run-step timeouts: 3 → 2 → 1 → 0. Because each timeout stops the timer, every
    // later step needs an explicit restart.
    followUp_ = 3;
    step_ = UpdateStep::Connect;
    EnterPhase(UpdatePhase::BootLoader);
    OpenBootConnection();
    statusBar_->SetColor(StatusBar::TransferColor());
}

// Each call advances followUp_ one step. Case 2 starts the DSP update. Case 1 sends keep-alive,
// quiets nothing further, announces success, sends Done and reports ProgramOk.
// HandleParameterReply and the end of the DSP transfer in HandleRunModeReply restart the timer for
// cases 2 and 1.
void UpdaterWindow::OnRunStepTimeout() {
    runStepTimer_->stop();
    switch (followUp_) {
        case 3:
            followUp_ = 2;
            break;
        case 2:
            followUp_ = 1;
            StartDspUpdate();
            break;
        case 1:
            SendPacket(MakeCommand(kUnitAddress, kCodeKeepAlive), true, true);
            // The shorter final wait applies only when a link exists. SetLinkQuiet below still
            // gets whatever link_ holds.
            if (link_) link_->SetWaitTimeout(kFinalLinkWaitMs);
            SetLinkQuiet(link_.get(), false);
            followUp_ = 0;
            mcuUpdateRunning_ = 0;
            ShowMessage(MessageKind::Information, " Program OK !! ");
            parameterAction_->setEnabled(false);
            SendPacket(MakeCommand(kUnitAddress, kCodeDone), true, true);
            Report(Outcome::ProgramOk);
            break;
        default:
            break;
    }
}

// Builds one boot-loader block for the current step_, sends it, records the echo the reply must
// carry, and arms the reply gate timer. step_ itself advances only in HandleBootReply, so each
// good reply triggers the next call.
void UpdaterWindow::SendBootStep() {
    using namespace boot_block;
    Block block{};
    // The echo of the block before this one: the boot loader repeats it
    // until it has processed this block.
    hasPriorEcho_ = step_ != UpdateStep::Connect;
    priorEcho_ = expectedEcho;
    staleSeen_ = false;
    // Low byte of the sequence. For example, ispSequence 0x102 gives 0x02.
    const auto low = [this] { return static_cast<std::uint8_t>(ispSequence & 0xFF); };

    switch (step_) {
        case UpdateStep::Connect:
            statusBar_->SetSimpleText("Connect");
            // Connect restarts the sequence at 1. The steps after it use whatever sequence
            // HandleBootReply read from the previous reply.
            ispSequence = 1;
            block[kCommand] = kConnect;
            block[kSequence] = low();
            break;
        case UpdateStep::SyncPackage:
            statusBar_->SetSimpleText("Sync Package");
            block[kCommand] = kSync;
            block[kSequence] = low();
            block[kSyncPacket] = low();
            break;
        case UpdateStep::GetFirmwareVersion:
            statusBar_->SetSimpleText("Get Firmware Version");
            block[kCommand] = kFirmwareVersion;
            block[kSequence] = low();
            break;
        case UpdateStep::GetDeviceId:
            statusBar_->SetSimpleText("Get Device ID");
            block[kCommand] = kDeviceId;
            block[kSequence] = low();
            break;
        case UpdateStep::ReadConfig:
            statusBar_->SetSimpleText("Read Config");
            block[kCommand] = kReadConfig;
            block[kSequence] = low();
            break;
        case UpdateStep::SyncProgram:
            statusBar_->SetSimpleText("Sync Program");
            // Programming starts its own sequence from 1, independent of the one used in the sync
            // and query steps.
            ispSequence = 1;
            block[kCommand] = kSync;
            block[kSequence] = 1;
            block[kSyncPacket] = 1;
            break;
        case UpdateStep::StartProgram:
            statusBar_->SetSimpleText("Start Program");
            EnterPhase(UpdatePhase::Mcu);
            block[kCommand] = kStartProgram;
            // From here on the sequence is written as a full word at kSequence, not as its low
            // byte.
            ++ispSequence;
            PutWord(block, kSequence, static_cast<std::uint32_t>(ispSequence));
            PutWord(block, kStartAddress, 0);
            PutWord(block, kTotalLength, static_cast<std::uint32_t>(imageLength));
            imageOffset = 0;
            // The first kFirstDataBytes of the image travel inside the start block itself, so the
            // data blocks continue from that offset.
            std::memcpy(block.data() + kFirstData, imageBuffer.data(), kFirstDataBytes);
            imageOffset = static_cast<std::int32_t>(kFirstDataBytes);
            startButton_->setEnabled(false);
            break;
        case UpdateStep::ProgramData: {
            // Uses the sequence HandleBootReply just took from the reply, before it is
            // incremented. For example, sequence 7 shows progress 2.
            progressValue = (ispSequence - 3) / 2;
            statusBar_->SetSimpleText(QStringLiteral("Mcu Programing %1").arg(progressValue));
            progressBar_->setValue(progressValue);
            block[kCommand] = kProgramData;
            ++ispSequence;
            PutWord(block, kSequence, static_cast<std::uint32_t>(ispSequence));
            const auto dataBytes = static_cast<std::int32_t>(kDataBytes);
            // The strict test sends the final full block through the else branch too. For example,
            // if kDataBytes were 48, with imageLength 100 and imageOffset 52, the test fails and
            // remaining is clamp(100 - 52, 0, 48) = 48.
            if (imageOffset < imageLength - dataBytes) {
                std::memcpy(block.data() + kData, imageBuffer.data() + imageOffset, kDataBytes);
                imageOffset += dataBytes;
            } else {
                // The last block: what remains, never more than the block or
                // the buffer holds.
                const std::int32_t remaining = std::clamp(
                    std::min(imageLength, static_cast<std::int32_t>(imageBuffer.size())) -
                        imageOffset,
                    0, dataBytes);
                // With nothing left (remaining 0), the block goes out with its data bytes still
                // zero and imageOffset unchanged.
                if (remaining > 0) {
                    std::memcpy(block.data() + kData, imageBuffer.data() + imageOffset,
                                static_cast<std::size_t>(remaining));
                    imageOffset += remaining;
                }
            }
            break;
        }
        case UpdateStep::McuReset:
            block[kCommand] = kReset;
            ++ispSequence;
            PutWord(block, kSequence, static_cast<std::uint32_t>(ispSequence));
            statusBar_->SetSimpleText("MCU Reset");
            // step_ becomes RunMode at once, so any reply after the reset block is routed to
            // HandleRunModeReply.
            step_ = UpdateStep::RunMode;
            EnterPhase(UpdatePhase::Restart);
            progressBar_->setValue(0);
            statusBar_->SetPanelText(1, "No Device");
            // Records which connection must disappear after the reset, for the reset-disconnect
            // timer to watch.
            waitDisconnectSerial_ = connectionSerial_;
            resetDisconnectTimer_->start();
            break;
        case UpdateStep::Idle:
        case UpdateStep::RunMode:
            // Not a boot step: there is no block to send.
            qCWarning(lcWorkflow) << "no boot step to send in state"
                                  << static_cast<std::uint32_t>(step_);
            return;
    }

    // Set to the byte sum of the exact block sent. HandleBootReply accepts only a reply whose word
    // equals it.
    expectedEcho = 0;
    SendPacket(MakeBootStep(block.data(), block.size()), true, false);
    expectedEcho = ByteSum(block);

    if (!link_) return;
    // The reset step is recognised by its status text, because step_ has already been changed to
    // RunMode above.
    if (statusBar_->SimpleText() == "MCU Reset") {
        resetDisconnectTimer_->start();
    } else {
        // 1000 ms after the start block. 20 ms while another full data block remains after the
        // current offset. 200 ms otherwise. The deadline is also stored as an absolute
        // steady_clock time next to the timer.
        int delay = 200;
        if (step_ == UpdateStep::StartProgram) {
            delay = 1000;
        } else if (imageOffset + static_cast<std::int32_t>(kDataBytes) < imageLength) {
            delay = 20;
        }
        replyGateTimer_->setInterval(delay);
        gateDeadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay);
        gateDeadlineSet_ = true;
        replyGateTimer_->start();
    }
}
