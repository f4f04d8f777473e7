// How the unit's answers move the workflow on.
#include "link/CommandCodes.h"
#include "link/FrameCodec.h"
#include "link/ScrambleWord.h"
#include "workflow/BootStepBlock.h"
#include "workflow/StatusBar.h"
#include "workflow/UnitChecks.h"
#include "workflow/UpdaterWindow.h"

#include <QLoggingCategory>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <string>

// Declaration only: the lcWorkflow category used by qCWarning here must be defined elsewhere with
// Q_LOGGING_CATEGORY.
Q_DECLARE_LOGGING_CATEGORY(lcWorkflow)

namespace {

// Rows 0–9 carry 50 bytes each and row 10 carries 16, so a complete read fills bytes 0–515 of
// parameterBlock in 11 replies.
constexpr std::size_t kParameterRowBytes = 50;
constexpr std::size_t kLastRowBytes = 16;
constexpr std::int32_t kParameterReads = 11;
// How long repeats of the previous block's echo are tolerated before the step counts as failed.
constexpr std::int64_t kStaleReplyGraceMs = 1000;

const char* const kParameterDataError = "Parameter Data Error !!";

// Milliseconds on the steady clock. Its epoch is unspecified, so only differences between two
// calls mean anything.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Little-endian: payload bytes 0x78 0x56 0x34 0x12 give 0x12345678.
std::uint32_t WordAt(const Packet& reply, std::size_t payloadOffset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(reply.PayloadAt(payloadOffset + i)) << (8 * i);
    }
    return value;
}

// A boot reply's report byte n is payload byte n - 4 of the parsed reply.
std::uint8_t ReportByte(const Packet& reply, std::size_t n) { return reply.PayloadAt(n - 4); }
std::uint32_t ReportWord(const Packet& reply, std::size_t n) { return WordAt(reply, n - 4); }

// For one boot step: the step that follows a good reply, whether a bad reply also ends the
// connection, and the message shown for it.
struct BootStepRule {
    UpdateStep next;
    bool endsConnection;
    const char* error;
};

// HandleBootReply calls this only for the eight boot steps listed. The default, which keeps the
// state and has an empty message, covers Idle, RunMode and McuReset.
BootStepRule RuleFor(UpdateStep state) {
    switch (state) {
        case UpdateStep::Connect:
            return {UpdateStep::SyncPackage, true, "ISP Start Error !!"};
        case UpdateStep::SyncPackage:
            return {UpdateStep::GetFirmwareVersion, true, "ISP Sync Error !!"};
        case UpdateStep::GetFirmwareVersion:
            return {UpdateStep::GetDeviceId, false, "Erase All Error !!"};
        case UpdateStep::GetDeviceId:
            return {UpdateStep::ReadConfig, true, "Get ID Error !!"};
        case UpdateStep::ReadConfig:
            return {UpdateStep::SyncProgram, false, "Erase All Error !!"};
        case UpdateStep::SyncProgram:
            return {UpdateStep::StartProgram, false, "Erase All Error !!"};
        case UpdateStep::StartProgram:
            return {UpdateStep::ProgramData, false, "Program Start Error !!"};
        // Maps to itself. HandleBootReply decides on its own when programming moves on to
        // McuReset.
        case UpdateStep::ProgramData:
            return {UpdateStep::ProgramData, false, "Program Data Error !!"};
        default:
            return {state, false, ""};
    }
}

}  // namespace

// Routes every reply by the current step_: the identity handshake, run-mode traffic (DSP blocks
// and parameter rows), or the boot-loader steps.
void UpdaterWindow::HandleReply(const LinkMessage& message) {
    // A reply message carries the address of the worker's bytes in wParam.
    const auto* received =
        reinterpret_cast<const Bytes*>(message.wParam);  // NOLINT(performance-no-int-to-ptr)
    if (received == nullptr) return;
    // The worker keeps the bytes unchanged only while this runs: copy first.
    const Bytes bytes = *received;
    // Parsed from the local copy, so the reply stays valid after the worker reuses its bytes.
    const Packet reply = ParseReply(bytes);

    switch (step_) {
        case UpdateStep::Idle:
            HandleIdleReply(reply);
            break;
        case UpdateStep::RunMode:
            HandleRunModeReply(reply);
            break;
        case UpdateStep::Connect:
        case UpdateStep::SyncPackage:
        case UpdateStep::GetFirmwareVersion:
        case UpdateStep::GetDeviceId:
        case UpdateStep::ReadConfig:
        case UpdateStep::SyncProgram:
        case UpdateStep::StartProgram:
        case UpdateStep::ProgramData:
            HandleBootReply(bytes, reply);
            break;
        case UpdateStep::McuReset:
            break;  // left for UpdateStep::RunMode as its block is sent
    }
}

// Any reply here stops the boot-loader fallback, so a unit that answers is never treated as
// silent. A unit type reply leads to the description request, and the description decides between
// acceptance and refusal. Other codes only stop the timer.
void UpdaterWindow::HandleIdleReply(const Packet& reply) {
    bootLoaderFallbackTimer_->stop();
    if (reply.code == kCodeUnitType) {
        if (reply.PayloadAt(0) == kUnitType) {
            SendPacket(MakeCommand(kUnitAddress, kCodeDescription), true, true);
        } else {
            RejectUnit(kInvalidUnitType);
        }
    } else if (reply.code == kCodeDescription) {
        const std::string description(reply.payload.begin(), reply.payload.end());
        const UnitVerdict verdict = JudgeDescription(description);
        if (!verdict.accepted) {
            RejectUnit(verdict.refusal);
            return;
        }
        // The description verdict, not the fallback, picks the image for a unit that answered.
        useImageB = verdict.useImageB ? 1 : 0;
        AcceptUnit();
    }
}

// Clearing unitRejected matters for OnBootLoaderFallbackTimeout. Acceptance goes straight into
// StartMcuUpdate.
void UpdaterWindow::AcceptUnit() {
    unitRejected = 0;
    mcuUpdateAction_->setEnabled(true);
    StartMcuUpdate();
}

// unitRejected = 1 makes a later fallback timeout re-enable Start instead of forcing image B. The
// current connection serial is stored for the refusal-disconnect timer.
void UpdaterWindow::RejectUnit(const std::string& message) {
    SendPacket(MakeCommand(kUnitAddress, kCodeRefused), true, true);
    ShowMessage(MessageKind::Information, message);
    unitRejected = 1;
    startButton_->setEnabled(true);
    wrongDisconnectSerial_ = connectionSerial_;
    refusalDisconnectTimer_->start();
    Report(Outcome::UnitRefused);
}

// Each DSP acknowledgement sends the next block. dspBlockCount is the last index, so blocks 0 to
// dspBlockCount are all sent. For example, with a count of 3, the acknowledgements of blocks 0–2
// send blocks 1–3, and the acknowledgement of block 3 restarts runStepTimer_ for followUp_ 1.
void UpdaterWindow::HandleRunModeReply(const Packet& reply) {
    if (reply.code == kCodeDspBlock) {
        statusBar_->SetSimpleText(QStringLiteral("Dsp Progrmming %1").arg(dspBlockIndex));
        progressBar_->setValue(dspBlockIndex);
        if (dspBlockIndex < dspBlockCount) {
            ++dspBlockIndex;
            SendDspBlock(dspBlockIndex);
        } else {
            progressBar_->setValue(0);
            statusBar_->SetColor(statusBar_->ButtonFace());
            statusBar_->SetPanelText(0, "Disconnect");
            runStepTimer_->start();
        }
    } else if (reply.code == kCodeParameterRow) {
        HandleParameterReply(reply);
    }
}

void UpdaterWindow::HandleParameterReply(const Packet& reply) {
    // The last row is decided by how many replies have been counted, not by the row number in the
    // reply.
    const bool lastRow = parameterReplies + 1 >= kParameterReads;
    const std::size_t rowBytes = lastRow ? kLastRowBytes : kParameterRowBytes;
    // Payload byte 0 is the row index, and the row's data starts at payload byte 1.
    const std::size_t row = reply.PayloadAt(0);
    // A row that would land outside the block is not the row asked for:
    // ignore it, uncounted, rather than write past parameterBlock.
    if (row > 10 || row * kParameterRowBytes + rowBytes > parameterBlock.size()) {
        qCWarning(lcWorkflow) << "parameter row" << row << "ignored: outside the parameter block";
        return;
    }
    // The unlock command goes out once, on the first accepted row, before the next row is
    // requested.
    if (parameterReplies == 0)
        SendPacket(MakeCommand(kUnitAddress, kCodeUnlock, 1, 0, 1, 0), true, true);
    ++parameterReplies;
    for (std::size_t i = 0; i < rowBytes; ++i) {
        parameterBlock[row * kParameterRowBytes + i] = reply.PayloadAt(1 + i);
    }
    if (parameterReplies < kParameterReads) {
        // parameterReplies has already been incremented, so rows are requested in order 1–10 after
        // ReadParameterBlock asked for row 0.
        SendPacket(MakeCommand(kUnitAddress, kCodeParameterRow, parameterReplies & 0xFF), true,
                   true);
        return;
    }
    const auto word = DeriveScrambleWord(parameterBlock, scrambleBytes);
    if (!word) {
        // The unit's block names working bytes outside itself: no scramble
        // word can be derived, so the DSP must not be written with a wrong one.
        qCWarning(lcWorkflow) << "parameter byte 0 is" << parameterBlock[0]
                              << "- above 31, no scramble word";
        // Clearing followUp_ and mcuUpdateRunning_ stops the follow-up sequence, so no DSP
        // transfer starts.
        followUp_ = 0;
        mcuUpdateRunning_ = 0;
        EndConnection();
        startButton_->setEnabled(true);
        ShowMessage(MessageKind::Error, kParameterDataError);
        Report(Outcome::StepFailed);
        return;
    }
    dspScrambleWord = *word;
    // The next runStepTimer_ timeout takes case 2 and starts the DSP update with this word.
    followUp_ = 2;
    runStepTimer_->start();
}

// Accepts a reply only if it is unframed and its word equals expectedEcho. It then reads the
// sequence and any report values, advances step_, and sends the next block.
void UpdaterWindow::HandleBootReply(const Bytes& bytes, const Packet& reply) {
    const BootStepRule rule = RuleFor(step_);
    const bool framed = IsFramedReply(bytes);
    // Cleared before the check, so a failed Device ID step leaves 0 rather than an older value.
    if (step_ == UpdateStep::GetDeviceId) deviceId = 0;

    if (framed || reply.word != expectedEcho) {
        // A repeat of the previous block's echo is tolerated for kStaleReplyGraceMs from the first
        // repeat seen. For example, first seen at 5000 ms, a repeat at 5999 reopens the gate and
        // waits, while one at 6000 fails the step.
        if (!framed && hasPriorEcho_ && reply.word == priorEcho_) {
            // The boot loader's repeat of its answer to the block before:
            // wait for the fresh one, up to a second.
            const std::int64_t now = NowMs();
            if (!staleSeen_) {
                staleSeen_ = true;
                staleSinceMs_ = now;
            }
            if (now - staleSinceMs_ < kStaleReplyGraceMs) {
                replyGate_ = 1;
                return;
            }
        }
        // Only Connect, SyncPackage and GetDeviceId close the connection on failure.
        if (rule.endsConnection) EndConnection();
        ShowMessage(MessageKind::Error, rule.error);
        Report(Outcome::StepFailed);
        return;
    }

    using namespace boot_block;
    // During data programming the sequence is read as a 32-bit word. In every other step only one
    // byte is read.
    if (step_ == UpdateStep::ProgramData) {
        ispSequence = static_cast<std::int32_t>(ReportWord(reply, kSequence));
    } else {
        ispSequence = ReportByte(reply, kSequence);
    }
    if (step_ == UpdateStep::GetDeviceId) {
        // The Device ID is report bytes 8–11. ReadConfig takes its two words from bytes 8–11 and
        // 12–15.
        deviceId = ReportWord(reply, 8);
        statusBar_->SetSimpleText(
            QString::asprintf("Device ID : %08X, %08X, %08X", deviceId, configWord1, configWord2));
    } else if (step_ == UpdateStep::ReadConfig) {
        configWord1 = ReportWord(reply, 8);
        configWord2 = ReportWord(reply, 12);
    }
    if (step_ == UpdateStep::ProgramData) {
        // Data blocks continue until imageOffset reaches imageLength, then the reset block
        // follows.
        step_ = imageOffset < imageLength ? UpdateStep::ProgramData : UpdateStep::McuReset;
    } else {
        step_ = rule.next;
    }
    SendBootStep();
}
