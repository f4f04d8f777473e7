/*
 * Runs the unit's life cycle: power and bus presence through Join, Leave and Restart, and the
 * intake of output reports, which it logs and hands to the run-mode or boot-loader handler by
 * mode. An epoch counter, bumped on each leave and power change, turns every timer scheduled
 * earlier into a no-op. State copies everything into one snapshot.
 */
#include "sim/UnitCore.h"

#include <cstdio>

// options_ is declared before parameters_, so the later initializers read the moved-in options_,
// not the moved-from argument.
UnitCore::UnitCore(UnitOptions options, UnitClock& clock, UnitPort& port)
    : options_(std::move(options)),
      clock_(clock),
      port_(port),
      parameters_(MakeParameterBlock(options_)),
      scrambleWord_(parameters_.ScrambleWord()),
      mode_(options_.startMode),
      description_(options_.description),
      // A unit found in its boot loader has no application it could start.
      applicationValid_(options_.startMode == UnitMode::Run) {}

bool UnitCore::PowerOn(std::string* error) {
    if (onBus_) return true;
    // Bumping the epoch makes any timer left from an earlier attachment do nothing.
    ++epoch_;
    return Join(options_.startMode, error);
}

void UnitCore::PowerOff() {
    if (onBus_) Leave();
    ++epoch_;  // a pending re-attach is dropped too
    restarting_ = false;
}

void UnitCore::OnOutputReport(const std::uint8_t* data, std::size_t size) {
    UnitLogEntry entry;
    // Every report gets a number, even one that is then ignored.
    entry.number = ++commands_;
    entry.time = clock_.Now();
    entry.mode = mode_;
    // record moves entry into the log, so it must be the last use of entry. At capacity the oldest
    // entry is dropped first.
    auto record = [&] {
        Emit(FormatLogEntry(entry));
        if (log_.size() == kLogCapacity) log_.pop_front();
        log_.push_back(std::move(entry));
    };

    if (!onBus_) {
        entry.note = "arrived while off the bus: ignored";
        record();
        return;
    }
    if (size == 0) {
        entry.note = "empty report: ignored";
        record();
        return;
    }
    if (data[0] != 0) {
        char text[96];
        std::snprintf(text, sizeof text,
                      "report ID %u on a device without numbered reports: ignored", data[0]);
        entry.note = text;
        record();
        return;
    }
    // The endpoint carries 64 bytes: a shorter write is padded with zeros,
    // a longer one cut.
    BootReport report{};
    const std::size_t count = std::min(size - 1, report.size());
    std::copy(data + 1, data + 1 + count, report.begin());
    // The log keeps every written byte, including any beyond the 64 that the handlers see.
    entry.bytes.assign(data + 1, data + size);

    // Once the command number passes the option's value, the unit stays silent; streaming is
    // stopped only on the first such report.
    if (options_.faults.silentAfterCommand && entry.number > *options_.faults.silentAfterCommand) {
        if (!silent_) StopStreaming();
        silent_ = true;
    }
    if (mode_ == UnitMode::Run) {
        HandleRunReport(entry, report.data());
    } else {
        HandleBootBlock(entry, report);
    }
    if (size - 1 > report.size()) entry.note += " (report cut at 64 bytes)";
    record();
}

UnitState UnitCore::State() const {
    UnitState s;
    s.mode = mode_;
    s.onBus = onBus_;
    s.instance = instance_;
    s.attachments = attachments_;
    s.unitType = options_.unitType;
    s.description = description_;
    s.runsUpdatedFirmware = runsUpdatedFirmware_;
    s.mcuImage = flash_.Held();
    s.mcuStartAddress = flash_.StartAddress();
    s.mcuDeclaredLength = flash_.DeclaredLength();
    s.mcuComplete = flash_.Complete();
    s.dspMemory = dsp_.Bytes();
    s.dspImage = dsp_.Image();
    s.dspCheck = dsp_.Check();
    s.parameterBlock = parameters_.Data();
    s.scrambleWord = scrambleWord_;
    s.log.assign(log_.begin(), log_.end());
    s.reportsSent = reportsSent_;
    return s;
}

bool UnitCore::Join(UnitMode mode, std::string* error) {
    std::string scratch;
    if (!error) error = &scratch;
    mode_ = mode;
    // Per-attachment state is reset before attaching, so the first reply of a new attachment waits
    // behind no block from the previous one.
    restarting_ = false;
    bootBlocks_ = 0;
    latestReply_.reset();
    bootBusyUntil_ = clock_.Now();
    // On failure mode_ has already changed, but onBus_ stays false.
    if (!port_.Join(mode, &instance_, error)) {
        Emit(std::string("cannot attach in ") + ModeName(mode) + " mode: " + *error);
        return false;
    }
    onBus_ = true;
    ++attachments_;
    char text[128];
    std::snprintf(text, sizeof text, "attached in %s mode (product 0x%04X, instance %llu)",
                  ModeName(mode), ProductIdFor(mode), static_cast<unsigned long long>(instance_));
    Emit(text);
    return true;
}

void UnitCore::Leave() {
    ++epoch_;
    StopStreaming();
    port_.Leave();
    onBus_ = false;
    Emit(std::string("left the bus (") + ModeName(mode_) + " mode)");
}

void UnitCore::Restart(std::optional<UnitMode> next) {
    restarting_ = true;
    StopStreaming();
    const std::uint64_t epoch = epoch_;
    // The captured epoch cancels the leave if the unit powers off or leaves in the meantime. Leave
    // bumps the epoch, so the re-attach captures the new value, and a power-off during the
    // re-enumeration delay cancels it.
    clock_.After(options_.timing.leaveDelay, [this, epoch, next] {
        if (epoch != epoch_) return;
        Leave();
        if (!next) return;
        const std::uint64_t after = epoch_;
        clock_.After(options_.timing.reenumerationDelay, [this, after, next] {
            if (after != epoch_) return;
            Join(*next, nullptr);
        });
    });
}

void UnitCore::Send(const std::uint8_t* report, std::size_t size) {
    ++reportsSent_;
    port_.Send(report, size);
}

void UnitCore::Emit(const std::string& line) {
    if (sink_) sink_(line);
}
