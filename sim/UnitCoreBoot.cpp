// The unit's boot loader: one reply per step block, repeated every poll
// interval until the next block's reply replaces it.
#include "sim/UnitCore.h"

#include <cstdio>

using namespace bootblock;

void UnitCore::HandleBootBlock(UnitLogEntry& entry, const BootReport& block) {
    // The index counts every block of this attachment, including those that get no reply; the
    // silent, leave and wrong-echo options compare against it.
    const std::size_t index = bootBlocks_++;
    const std::uint8_t command = block[kCommandOffset];
    entry.command = command;
    const std::string step = "block " + std::to_string(index) + " " + BootCommandName(command) +
                             ", sequence " +
                             std::to_string(ReadLe32(block.data() + kSequenceOffset));
    // While a restart is pending, the block has no effect on the flash and gets no reply.
    if (restarting_) {
        entry.note = step + ": restarting, no reply";
        return;
    }
    const auto& faults = options_.faults;
    if (faults.silentFromBootBlock && index >= *faults.silentFromBootBlock && !silent_) {
        StopStreaming();
        silent_ = true;
    }
    if (silent_) {
        entry.note = step + ": silent, no reply";
        return;
    }
    if (faults.leaveBusAtBootBlock && *faults.leaveBusAtBootBlock == index) {
        entry.note = step + ": leaving the bus, no reply";
        // With rejoinAfterLeaving, the unit returns in update mode after the re-enumeration delay;
        // without it, the unit stays off the bus.
        Restart(faults.rejoinAfterLeaving ? std::optional<UnitMode>(UnitMode::Update)
                                          : std::nullopt);
        return;
    }

    BootReport reply = BootReplyFor(block);
    std::string note = step + ApplyBootBlock(block, &reply);
    // Reset schedules no reply, because ApplyBootBlock has already started the restart.
    if (command == kReset) {
        entry.note = note;
        return;
    }
    if (faults.wrongEchoAtBootBlock && *faults.wrongEchoAtBootBlock == index) {
        WriteLe32(reply.data(), ReadLe32(reply.data()) + 1);
        note += " (echo off by one)";
    }
    char echo[48];
    // The logged echo is the one actually sent, after any off-by-one change.
    std::snprintf(echo, sizeof echo, "; echo %08X", ReadLe32(reply.data()));
    entry.note = note + echo;
    // The reply waits for this step's processing time, queued behind any earlier block.
    ScheduleBootReply(reply, ProcessingTime(command));
}

// Takes the block's effect on the unit and fills the reply's step data.
// Returns the rest of the log note.
std::string UnitCore::ApplyBootBlock(const BootReport& block, BootReport* reply) {
    std::uint8_t* data = reply->data() + kDataOffset;
    char text[160];
    switch (block[kCommandOffset]) {
        case kConnect:
            return "";
        case kSync:
            data[0] = block[kDataOffset];  // the packet number
            return "";
        case kFirmwareVersion:
            data[0] = options_.bootFirmwareVersion;
            return "";
        case kDeviceId:
            WriteLe32(data, options_.deviceId);
            return "";
        case kConfigWords:
            WriteLe32(data, options_.configWord1);
            WriteLe32(data + 4, options_.configWord2);
            return "";
        case kStartProgram: {
            const std::uint32_t address = ReadLe32(block.data() + kStartAddressOffset);
            const std::uint32_t length = ReadLe32(block.data() + kStartLengthOffset);
            // The application is marked invalid before the flash changes, so a Reset before the
            // image is whole restarts into the boot loader.
            applicationValid_ = false;
            const std::string cut =
                flash_.Start(address, length, block.data() + kStartImageOffset, kStartImageBytes);
            // The log shows the requested length; a cut length appears in the appended note.
            std::snprintf(text, sizeof text, ": flash erased, %u bytes at 0x%08X declared",
                          static_cast<unsigned>(length), static_cast<unsigned>(address));
            return text + (cut.empty() ? std::string() : "; " + cut);
        }
        case kProgramData: {
            // Each data block offers 56 bytes, and the flash keeps only what the declared length
            // still has room for.
            const std::string refused = flash_.Append(block.data() + kDataOffset, kDataImageBytes);
            std::snprintf(text, sizeof text, ": %zu of %u bytes held", flash_.Held().size(),
                          static_cast<unsigned>(flash_.DeclaredLength()));
            return text + (refused.empty() ? std::string() : "; " + refused);
        }
        case kEraseAll:
            applicationValid_ = false;
            flash_.Erase();
            return ": flash erased";
        // If nothing was started since the last erase, validity stands as it was. A unit that came
        // from a valid application and is reset without Start Program returns to run mode, while
        // after Erase All it stays in the boot loader.
        case kReset: {
            // An erased or half-written application cannot start: the unit
            // stays in its boot loader.
            if (flash_.Started()) applicationValid_ = flash_.Complete();
            // Only a started and complete image counts as updated firmware and swaps in the
            // after-update description.
            const bool updated = flash_.Started() && flash_.Complete();
            if (updated) {
                runsUpdatedFirmware_ = true;
                if (options_.descriptionAfterUpdate) {
                    description_ = *options_.descriptionAfterUpdate;
                }
            }
            Restart(applicationValid_ ? UnitMode::Run : UnitMode::Update);
            return applicationValid_ ? ": restarting into the application, no reply"
                                     : ": no complete application, restarting into the boot "
                                       "loader, no reply";
        }
        // An unknown command still gets the echo-and-sequence reply, with zero step data.
        default:
            return ": not a step this boot loader knows; echoed";
    }
}

UnitCore::Duration UnitCore::ProcessingTime(std::uint8_t command) const {
    switch (command) {
        case kStartProgram:
            return options_.timing.startProgramProcessing;
        case kProgramData:
            return options_.timing.dataProcessing;
        default:
            return options_.timing.stepProcessing;
    }
}

void UnitCore::ScheduleBootReply(const BootReport& reply, Duration processing) {
    // The boot loader works through its blocks one after the other.
    const Duration now = clock_.Now();
    // Blocks are processed one after another: with now at 0, busy until 5 ms and 2 ms of
    // processing, the reply goes out at 7 ms, 7 ms from now.
    const Duration start = bootBusyUntil_ > now ? bootBusyUntil_ : now;
    bootBusyUntil_ = start + processing;
    const std::uint64_t epoch = epoch_;
    // The reply is copied into the call, and the captured epoch drops it if the unit leaves first.
    clock_.After(bootBusyUntil_ - now, [this, epoch, reply] { PublishBootReply(epoch, reply); });
}

void UnitCore::PublishBootReply(std::uint64_t epoch, const BootReport& reply) {
    // A restart in progress also suppresses replies that were already scheduled.
    if (epoch != epoch_ || restarting_) return;
    latestReply_ = reply;
    // The new id ends the previous reply's stream chain, whose ticks then fail the id check.
    const std::uint64_t id = ++replyId_;
    Send(reply.data(), reply.size());
    if (options_.timing.streamReplies) {
        clock_.After(options_.timing.pollInterval, [this, epoch, id] { StreamTick(epoch, id); });
    }
}

void UnitCore::StreamTick(std::uint64_t epoch, std::uint64_t replyId) {
    // A tick repeats the latest reply only while the epoch and id still match, the unit is not
    // silent and a reply is held; otherwise the chain ends.
    if (epoch != epoch_ || replyId != replyId_ || silent_ || !latestReply_) return;
    Send(latestReply_->data(), latestReply_->size());
    clock_.After(options_.timing.pollInterval,
                 [this, epoch, replyId] { StreamTick(epoch, replyId); });
}

void UnitCore::StopStreaming() {
    // Clearing the reply and bumping the id makes every outstanding tick stop at its next check.
    latestReply_.reset();
    ++replyId_;
}
