// The MCU update: from the Start button through the boot loader's steps to
// the follow-up phases that end in " Program OK !! ".
#include "diagnostics/ImageDumpDialog.h"
#include "images/FirmwareOrigin.h"
#include "images/McuImageDecoder.h"
#include "images/McuImageLayout.h"
#include "link/CommandCodes.h"
#include "workflow/BootStepBlock.h"
#include "workflow/StatusBar.h"
#include "workflow/TfmIsp.h"

#include <QLoggingCategory>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstring>

Q_DECLARE_LOGGING_CATEGORY(lcWorkflow)

namespace {
constexpr int kMcuLinkWaitMs = 5000;
constexpr int kFinalLinkWaitMs = 500;
}  // namespace

// Start disables itself and arms tmAutoUpdate before asking for the unit's identity. What
// tmAutoUpdateTimer does when it fires depends on unitRejected at that moment.
void TfmIsp::btnStartProgramClick() {
    btnStartProgram->setEnabled(false);
    tmAutoUpdate->start();
    btnVersionClick();
}

// The timer is stopped at once, so the decision is made once per firing. A nonzero unitRejected
// gives the Start button back and nothing is updated.
void TfmIsp::tmAutoUpdateTimer() {
    tmAutoUpdate->stop();
    if (unitRejected == 0) {
        // No answer in run mode: a unit in its boot loader does not answer
        // the identity query, and gets image B.
        useImageB = 1;
        bnMcuProgramClick();
    } else {
        btnStartProgram->setEnabled(true);
    }
}

// Decodes the MCU image into imageBuffer and imageLength first. Only then, and only if the held
// unit is in run mode, does it send the unit-type query and the command that resets the unit into
// its boot loader. Both failure paths give Start back and report StepFailed. On success it sets
// mcuProgramming and arms tmMcuProg, which waits for the unit to show up in update mode.
void TfmIsp::bnMcuProgramClick() {
    if (FirmwareIsPlaceholder() && !placeholderAllowed_) {
        // The repository's stand-in bytes are no program: a real unit would
        // be left without working firmware.
        ShowMessage(MessageKind::Error,
                    "This build carries placeholder firmware, not the unit's. It updates only "
                    "virtual units (--simulate, --vbus); build with the maker's firmware files to "
                    "update a real one.");
        btnStartProgram->setEnabled(true);
        Report(Outcome::StepFailed);
        return;
    }
    // The image is decoded before the unit is told anything: a unit must
    // never be sent into its boot loader for an image that is incomplete.
    bool messageShown = false;
    // whyStopped holds the decoder's reason. It is shown only when the decoder's own callback
    // showed nothing, so one failure never gives two messages.
    std::string whyStopped;
    const bool decoded = DecodeMcuImage(
        useImageB != 0, kMcuDecodeCapacity, imageBuffer, imageLength,
        [&](const std::string& text) {
            messageShown = true;
            ShowMessage(MessageKind::Error, text);
        },
        &whyStopped);
    if (!decoded) {
        qCWarning(lcWorkflow) << "MCU image not decoded:" << QString::fromStdString(whyStopped);
        if (!messageShown) ShowMessage(MessageKind::Error, whyStopped);
        btnStartProgram->setEnabled(true);
        Report(Outcome::StepFailed);
        return;
    }

    // The panel text records which mode the held unit is in. A unit already in update mode gets no
    // reset here and goes straight on to the boot steps through tmMcuProg.
    if (sbStatus->PanelText(1) == "Detect Run HID") {
        // An existing link is reused. replyGate and the wait timeout are set only when a new link
        // opens successfully.
        if (!link) {
            AdoptLink(MakeLink());
            if (link->Open()) {
                replyGate = 1;
                link->SetWaitTimeout(kMcuLinkWaitMs);
            }
        }
        SetLinkQuiet(link.get(), true);
        SendPacket(MakeCommand(kUnitAddress, kCodeUnitType), true, true);
        SendPacket(MakeEnterBootLoader(kCodeIapReset), true, true);
    }
    sbStatus->SetColor(StatusBar::TransferColor());
    if (imageDumpDialog_ != nullptr)
        imageDumpDialog_->ShowProgramData(imageBuffer.data(), imageLength, 0);
    // There is one progress step per full data block plus one. For an image of ten full blocks and
    // a partial one, integer division gives 10, so the maximum is 11.
    pbProgress->setMaximum(imageLength / static_cast<std::int32_t>(boot_block::kDataBytes) + 1);
    bnMcuProgram->setEnabled(false);
    // mcuProgramming stays 1 until the last follow-up phase. While it is nonzero, HidCtlEnumerate
    // does not enable Start when the update-mode unit appears.
    mcuProgramming = 1;
    tmMcuProg->start();
    btnStartProgram->setEnabled(false);
}

// Each tick returns with the timer still running until HidCtlEnumerate has set the panel to update
// mode. Then followUpPhase 3 makes a later run-mode detection enable the parameter read, and
// Connect becomes the first boot step.
void TfmIsp::tmMcuProgTimer() {
    if (sbStatus->PanelText(1) != "Detect Update HID") return;
    tmMcuProg->stop();
    followUpPhase = 3;
    controllerState = Connect;
    OpenBootConnection();
    sbStatus->SetColor(StatusBar::TransferColor());
}

// Counts the follow-up phases down, one per tick. Phase 3 becomes 2 with nothing sent, 2 starts
// the DSP transfer, and 1 finishes; any other phase does nothing. The timer is stopped first, so
// the next phase runs only if the timer is started again.
void TfmIsp::tmRunStepTimer() {
    tmRunStep->stop();
    switch (followUpPhase) {
        case 3:
            followUpPhase = 2;
            break;
        case 2:
            followUpPhase = 1;
            bnDspPorgramClick();
            break;
        // Last phase: a keep-alive with a short wait timeout, and the link made verbose again.
        // Clearing followUpPhase and mcuProgramming lets later detections enable Start again; then
        // the done command is sent and ProgramOk reported.
        case 1:
            SendPacket(MakeCommand(kUnitAddress, kCodeKeepAlive), true, true);
            if (link) link->SetWaitTimeout(kFinalLinkWaitMs);
            SetLinkQuiet(link.get(), false);
            followUpPhase = 0;
            mcuProgramming = 0;
            ShowMessage(MessageKind::Information, " Program OK !! ");
            bnSecurity->setEnabled(false);
            SendPacket(MakeCommand(kUnitAddress, kCodeDone), true, true);
            Report(Outcome::ProgramOk);
            break;
        default:
            break;
    }
}

// Builds the boot-loader block for controllerState, sends it, records the byte sum the reply's
// echo must match, and arms the timer that paces the next step. Connect and SyncProgram restart
// ispSequence at 1; StartProgram, each data block and the reset add one.
void TfmIsp::SendStep() {
    using namespace boot_block;
    Block block{};
    // The echo of the block before this one: the boot loader repeats it
    // until it has processed this block.
    hasPriorEcho_ = controllerState != Connect;
    priorEcho_ = expectedEcho;
    staleSeen_ = false;
    // Single-byte fields keep only the low byte, so an ispSequence of 257 is written as 1.
    const auto low = [this] { return static_cast<std::uint8_t>(ispSequence & 0xFF); };

    switch (controllerState) {
        case Connect:
            sbStatus->SetSimpleText("Connect");
            ispSequence = 1;
            block[kCommand] = kConnect;
            block[kSequence] = low();
            break;
        case SyncPackage:
            sbStatus->SetSimpleText("Sync Package");
            block[kCommand] = kSync;
            block[kSequence] = low();
            block[kSyncPacket] = low();
            break;
        case GetFirmwareVersion:
            sbStatus->SetSimpleText("Get Firmware Version");
            block[kCommand] = kFirmwareVersion;
            block[kSequence] = low();
            break;
        case GetDeviceId:
            sbStatus->SetSimpleText("Get Device ID");
            block[kCommand] = kDeviceId;
            block[kSequence] = low();
            break;
        case ReadConfig:
            sbStatus->SetSimpleText("Read Config");
            block[kCommand] = kReadConfig;
            block[kSequence] = low();
            break;
        case SyncProgram:
            sbStatus->SetSimpleText("Sync Program");
            ispSequence = 1;
            block[kCommand] = kSync;
            block[kSequence] = 1;
            block[kSyncPacket] = 1;
            break;
        case StartProgram:
            sbStatus->SetSimpleText("Start Program");
            block[kCommand] = kStartProgram;
            ++ispSequence;
            PutWord(block, kSequence, static_cast<std::uint32_t>(ispSequence));
            PutWord(block, kStartAddress, 0);
            // StartProgram carries the whole image length and the image's first kFirstDataBytes.
            // imageOffset then points past them, so ProgramData carries on from there.
            PutWord(block, kTotalLength, static_cast<std::uint32_t>(imageLength));
            imageOffset = 0;
            std::memcpy(block.data() + kFirstData, imageBuffer.data(), kFirstDataBytes);
            imageOffset = static_cast<std::int32_t>(kFirstDataBytes);
            btnStartProgram->setEnabled(false);
            break;
        case ProgramData: {
            // This is computed before the increment, with division truncating toward zero. If
            // StartProgram left ispSequence at 2, the data blocks give (2-3)/2=0, then 0, 0, then
            // (5-3)/2=1, so the value moves once per two blocks.
            progressValue = (ispSequence - 3) / 2;
            sbStatus->SetSimpleText(QStringLiteral("Mcu Programing %1").arg(progressValue));
            pbProgress->setValue(progressValue);
            block[kCommand] = kProgramData;
            ++ispSequence;
            PutWord(block, kSequence, static_cast<std::uint32_t>(ispSequence));
            const auto dataBytes = static_cast<std::int32_t>(kDataBytes);
            // Full blocks are copied while more than one block remains past imageOffset. A
            // remainder of exactly one block goes through the last-block branch.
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
                if (remaining > 0) {
                    std::memcpy(block.data() + kData, imageBuffer.data() + imageOffset,
                                static_cast<std::size_t>(remaining));
                    imageOffset += remaining;
                }
            }
            break;
        }
        // The reset ends the boot steps: controllerState becomes RunMode at once, and
        // connectionSerial_ is copied into waitDisconnectSerial_ for the disconnect wait.
        case McuReset:
            block[kCommand] = kReset;
            ++ispSequence;
            PutWord(block, kSequence, static_cast<std::uint32_t>(ispSequence));
            sbStatus->SetSimpleText("MCU Reset");
            controllerState = RunMode;
            pbProgress->setValue(0);
            sbStatus->SetPanelText(1, "No Device");
            waitDisconnectSerial_ = connectionSerial_;
            tmWaitDisconnect->start();
            break;
        case Idle:
        case RunMode:
            // Not a boot step: there is no block to send.
            qCWarning(lcWorkflow) << "no boot step to send in state" << controllerState;
            return;
    }

    // expectedEcho is zero while SendPacket runs and is set to the block's byte sum only after it
    // returns.
    expectedEcho = 0;
    SendPacket(MakeBootStep(block.data(), block.size()), true, false);
    expectedEcho = ByteSum(block);

    // Without a link no timer is armed, and the sequence goes no further from here.
    if (!link) return;
    // The status text, not controllerState, marks the reset, because McuReset has already set the
    // state to RunMode.
    if (sbStatus->SimpleText() == "MCU Reset") {
        tmWaitDisconnect->start();
    } else {
        // Pacing is 1000 ms after StartProgram and 20 ms while another full block fits. For
        // example, with a block of 32 bytes, imageLength 100 and imageOffset 64 give 96 < 100, so
        // 20 ms; at offset 96 it is 200 ms.
        int delay = 200;
        if (controllerState == StartProgram) {
            delay = 1000;
        } else if (imageOffset + static_cast<std::int32_t>(kDataBytes) < imageLength) {
            delay = 20;
        }
        tmUsbWait->setInterval(delay);
        // The deadline mirrors the timer, so HidCtlDeviceData can let a reply through once the
        // delay has passed, even before tmUsbWait's event is handled.
        gateDeadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay);
        gateDeadlineSet_ = true;
        tmUsbWait->start();
    }
}
