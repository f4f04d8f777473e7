// How the unit's answers move the workflow on.
#include "protocol/BootLoaderReply.h"
#include "protocol/CommandCodes.h"
#include "protocol/FrameCodec.h"
#include "protocol/RunReplies.h"
#include "protocol/ScrambleWord.h"
#include "workflow/StatusBar.h"
#include "workflow/UnitChecks.h"
#include "workflow/UpdaterWindow.h"

#include <QLoggingCategory>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <string>

Q_DECLARE_LOGGING_CATEGORY(lcWorkflow)

namespace {

constexpr auto kParameterReads = static_cast<std::int32_t>(parameter_rows::kRows);
constexpr std::int64_t kStaleReplyGraceMs = 1000;

const char* const kParameterDataError = "Parameter Data Error !!";
// What a reply too short for its fields ends its handler with, as a read
// past its end always has.
const char* const kShortReplyText = "vector";

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct BootStepRule {
    UpdateStep next;
    bool endsConnection;
    const char* error;
};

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
        case UpdateStep::ProgramData:
            return {UpdateStep::ProgramData, false, "Program Data Error !!"};
        default:
            return {state, false, ""};
    }
}

}  // namespace

void UpdaterWindow::HandleReply(const LinkReply& received) {
    const Bytes& bytes = received.bytes;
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

void UpdaterWindow::HandleIdleReply(const Packet& reply) {
    bootLoaderFallbackTimer_->stop();
    if (reply.code == kCodeUnitType) {
        const auto unitType = ParseUnitType(reply.payload);
        if (!unitType) {
            qCWarning(lcWorkflow) << "unit type reply:" << unitType.Reason();
            ReportException(kShortReplyText);
            return;
        }
        if (*unitType == kUnitType) {
            SendPacket(MakeCommand(kUnitAddress, kCodeDescription), true, true);
        } else {
            RejectUnit(kInvalidUnitType);
        }
    } else if (reply.code == kCodeDescription) {
        const std::string description = ParseDescription(reply.payload);
        const UnitVerdict verdict = JudgeDescription(description);
        if (!verdict.accepted) {
            RejectUnit(verdict.refusal);
            return;
        }
        useImageB = verdict.useImageB ? 1 : 0;
        AcceptUnit();
    }
}

void UpdaterWindow::AcceptUnit() {
    unitRejected = 0;
    mcuUpdateAction_->setEnabled(true);
    StartMcuUpdate();
}

void UpdaterWindow::RejectUnit(const std::string& message) {
    SendPacket(MakeCommand(kUnitAddress, kCodeRefused), true, true);
    ShowMessage(MessageKind::Information, message);
    unitRejected = 1;
    startButton_->setEnabled(true);
    wrongDisconnectSerial_ = connectionSerial_;
    refusalDisconnectTimer_->start();
    Report(Outcome::UnitRefused);
}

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
    const bool lastRow = parameterReplies + 1 >= kParameterReads;
    const auto row = ParseParameterRow(reply.payload, lastRow);
    if (!row) {
        qCWarning(lcWorkflow) << "parameter row:" << row.Reason();
        // A row that would land outside the block is not the row asked for:
        // it is ignored, uncounted. A short one ends the handler.
        if (std::string_view(row.Reason()) != kRowOutsideBlock) ReportException(kShortReplyText);
        return;
    }
    if (parameterReplies == 0)
        SendPacket(MakeCommand(kUnitAddress, kCodeUnlock, 1, 0, 1, 0), true, true);
    ++parameterReplies;
    std::copy(row->bytes.begin(), row->bytes.end(), parameterBlock.begin() + row->blockOffset);
    if (parameterReplies < kParameterReads) {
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
        followUp_ = 0;
        mcuUpdateRunning_ = 0;
        EndConnection();
        startButton_->setEnabled(true);
        ShowMessage(MessageKind::Error, kParameterDataError);
        Report(Outcome::StepFailed);
        return;
    }
    dspScrambleWord = *word;
    followUp_ = 2;
    runStepTimer_->start();
}

void UpdaterWindow::HandleBootReply(const Bytes& bytes, const Packet& reply) {
    const BootStepRule rule = RuleFor(step_);
    const bool framed = IsFramedReply(bytes);
    if (step_ == UpdateStep::GetDeviceId) deviceId = 0;

    if (framed || reply.word != expectedEcho) {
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
        if (rule.endsConnection) EndConnection();
        ShowMessage(MessageKind::Error, rule.error);
        Report(Outcome::StepFailed);
        return;
    }

    const auto fields = ParseBootLoaderReply(bytes);
    if (!fields) {
        qCWarning(lcWorkflow) << "boot loader reply:" << fields.Reason();
        ReportException(kShortReplyText);
        return;
    }
    if (step_ == UpdateStep::ProgramData) {
        ispSequence = static_cast<std::int32_t>(fields->sequence);
    } else {
        ispSequence = static_cast<std::int32_t>(fields->sequence & 0xFF);
    }
    if (step_ == UpdateStep::GetDeviceId) {
        deviceId = fields->firstWord;
        statusBar_->SetSimpleText(
            QString::asprintf("Device ID : %08X, %08X, %08X", deviceId, configWord1, configWord2));
    } else if (step_ == UpdateStep::ReadConfig) {
        configWord1 = fields->firstWord;
        configWord2 = fields->secondWord;
    }
    if (step_ == UpdateStep::ProgramData) {
        step_ = imageOffset < imageLength ? UpdateStep::ProgramData : UpdateStep::McuReset;
    } else {
        step_ = rule.next;
    }
    SendBootStep();
}
