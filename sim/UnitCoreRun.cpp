// The unit's normal firmware: one framed reply to each framed command.
#include "sim/RunFrame.h"
#include "sim/UnitCore.h"

#include <cstdio>

namespace {

// The unit's command codes.
constexpr std::uint8_t kUnitType = 0x10;
constexpr std::uint8_t kRefused = 0x11;
constexpr std::uint8_t kDescription = 0x52;
constexpr std::uint8_t kEnterBootLoader = 0x08;
constexpr std::uint8_t kParameterRow = 0xA8;
constexpr std::uint8_t kDspBlock = 0x53;
// A DSP block payload is two index bytes followed by one block of DSP memory.
constexpr std::size_t kDspBlockPayload = 2 + DspMemory::kBlockBytes;

// Gives two uppercase hex digits of the low byte only, so 0x1A5 becomes "A5".
std::string Hex2(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

}  // namespace

// Puts the frame's code into the log entry before any check, so even an unanswered command is
// logged with its code. The order of the checks decides the note: a restarting unit logs
// "restarting" even for a report that holds no frame.
void UnitCore::HandleRunReport(UnitLogEntry& entry, const std::uint8_t* report) {
    RunCommand command;
    std::string why;
    const bool framed = ParseRunCommand(report, runframe::kReportBytes, &command, &why);
    if (framed) entry.command = command.code;
    if (restarting_) {
        entry.note = "restarting: no reply";
        return;
    }
    if (silent_) {
        entry.note = "silent: no reply";
        return;
    }
    if (!framed) {
        entry.note = "not a frame (" + why + "): no reply";
        return;
    }
    if (command.address != runframe::kUnitAddress) {
        entry.note = "frame for address " + Hex2(command.address) + ", not this unit: no reply";
        return;
    }
    entry.note = AnswerRunCommand(command);
}

// Sends the reply and returns the log note. Every code sends one reply through SendRunReply,
// except the boot-loader command, which restarts the unit instead.
std::string UnitCore::AnswerRunCommand(const RunCommand& command) {
    switch (command.code) {
        case kUnitType:
            SendRunReply(kUnitType, {options_.unitType});
            return "unit type: answered " + Hex2(options_.unitType);
        case kDescription:
            SendRunReply(kDescription,
                         std::vector<std::uint8_t>(description_.begin(), description_.end()));
            return "description: answered \"" + description_ + "\"";
        case kRefused:
            SendRunReply(kRefused, {});
            return "refused by the host: acknowledged";
        // Nothing is sent, because the unit goes off to restart into update mode.
        case kEnterBootLoader:
            Restart(UnitMode::Update);
            return "restart into the boot loader: no reply";
        case kParameterRow: {
            // The reply carries no row number, so the host gets an empty parameter-row frame.
            if (command.payload.empty()) {
                SendRunReply(kParameterRow, {});
                return "parameter row without a row number: answered with no data";
            }
            const std::uint8_t row = command.payload[0];
            std::uint8_t reported = row;
            const auto& faults = options_.faults;
            // This fault changes only the row number in the reply. For example, with
            // wrongRowForRequest 3 and wrongRowNumber 11, the reply starts with 11, followed by
            // row 3's data.
            if (faults.wrongRowForRequest && *faults.wrongRowForRequest == row) {
                reported = faults.wrongRowNumber;
            }
            std::vector<std::uint8_t> payload{reported};
            const std::vector<std::uint8_t> data = parameters_.Row(row);
            payload.insert(payload.end(), data.begin(), data.end());
            SendRunReply(kParameterRow, payload);
            std::string note = "parameter row " + std::to_string(row) + ": answered " +
                               std::to_string(data.size()) + " bytes";
            if (reported != row) note += " as row " + std::to_string(reported);
            return note;
        }
        case kDspBlock: {
            // The acknowledgement goes out before the size and index checks, so the host gets a
            // reply even when the block is not stored.
            SendRunReply(kDspBlock, {});
            if (command.payload.size() != kDspBlockPayload) {
                return "DSP block of " + std::to_string(command.payload.size()) +
                       " bytes, not 34: acknowledged, not stored";
            }
            // The index is big-endian: payload bytes 0x01 0x02 give block 258.
            const auto index =
                static_cast<std::uint16_t>(command.payload[0] << 8 | command.payload[1]);
            // Block 0 starts a new DSP image: what an earlier, longer one
            // left behind is forgotten.
            if (index == 0) dsp_.Clear();
            // Store gets the block data past the two index bytes, together with the unit's
            // scramble word, and returns false for an index outside the memory.
            if (!dsp_.Store(index, command.payload.data() + 2, scrambleWord_)) {
                return "DSP block " + std::to_string(index) +
                       " lies outside the DSP memory: acknowledged, not stored";
            }
            return "DSP block " + std::to_string(index) + ": stored";
        }
        default:
            SendRunReply(command.code, {});
            return "command " + Hex2(command.code) + ": acknowledged";
    }
}

// Builds one full input report: the fault's junk bytes, then the frame, then zero padding. It
// sends the report after runReplyDelay on the unit's clock.
void UnitCore::SendRunReply(std::uint8_t code, const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> report = options_.faults.junkBeforeFrame;
    const std::vector<std::uint8_t> frame = BuildRunReply(code, payload);
    report.insert(report.end(), frame.begin(), frame.end());
    // Junk can push the end of a long frame out of the report.
    report.resize(runframe::kReportBytes, 0);
    // Two copies go out only when the duplicate-reply fault names this code.
    const int copies =
        options_.faults.duplicateReplyCode && *options_.faults.duplicateReplyCode == code ? 2 : 1;
    // The reply is dropped if epoch_ has changed by the time the timer fires.
    const std::uint64_t epoch = epoch_;
    clock_.After(options_.timing.runReplyDelay, [this, epoch, report, copies] {
        if (epoch != epoch_) return;
        for (int i = 0; i < copies; ++i) Send(report.data(), report.size());
    });
}
