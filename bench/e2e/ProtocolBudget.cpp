#include "ProtocolBudget.h"

#include "images/DspImageBuilder.h"
#include "images/ImageBuffer.h"
#include "images/McuImageDecoder.h"
#include "images/McuImageLayout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace {

using Ms = ProtocolBudget::Ms;

// The workflow's figures: the reply-gate delays SendBootStep chooses, the
// polling and pacing timers, and the block sizes of the MCU image.
constexpr Ms kGateShort{20};
constexpr Ms kGateNearEnd{200};
constexpr Ms kGateStartProgram{1000};
constexpr Ms kMcuProgTick{100};
constexpr Ms kRunStep{100};
constexpr Ms kDspProgramStart{100};
constexpr std::int32_t kStartProgramBytes = 48;
constexpr std::int32_t kDataBlockBytes = 56;
constexpr int kStepsBeforeStartProgram = 6;  // UpdateStep::Connect .. Sync Program
// Run-mode exchanges of the parameter read: the unit-type query, the eleven
// parameter rows and the one unlock command.
constexpr int kParameterReadReplies = 13;

Ms ToMs(UnitClock::Duration d) { return std::chrono::duration_cast<Ms>(d); }

// SendBootStep's choice after filling a block: 1000 ms for Start Program, 20 ms
// while more than one block's worth of image is left, else 200 ms.
Ms GateAfter(bool startProgram, std::int32_t imageOffset, std::int32_t imageLength) {
    if (startProgram) return kGateStartProgram;
    return imageOffset + kDataBlockBytes < imageLength ? kGateShort : kGateNearEnd;
}

}  // namespace

Ms ProtocolBudget::Total() const {
    Ms sum{0};
    for (const Segment& s : segments) sum += s.protocol;
    return sum;
}

ProtocolBudget MakeProtocolBudget(bool useImageB, const UnitOptions& unit, std::string* error) {
    ProtocolBudget b;
    auto buffer = std::make_unique<std::array<std::uint8_t, kImageBufferBytes>>();
    if (!DecodeMcuImage(
            useImageB, kMcuDecodeCapacity, *buffer, b.mcuImageLength, [](const std::string&) {},
            error)) {
        return b;
    }
    BuildDspImage(useImageB, *buffer, b.dspImageLength);
    b.dspBlocks = DspLastBlockIndex(b.dspImageLength) + 1;

    const UnitTiming& t = unit.timing;
    const std::int32_t length = b.mcuImageLength;
    // The boot steps before the image: imageOffset is still 0 on a first update.
    for (int i = 0; i < kStepsBeforeStartProgram; ++i) {
        b.stepWaits.push_back(std::max(GateAfter(false, 0, length), ToMs(t.stepProcessing)));
    }
    b.stepWaits.push_back(std::max(kGateStartProgram, ToMs(t.startProgramProcessing)));
    std::int32_t offset = kStartProgramBytes;
    do {
        offset =
            offset < length - kDataBlockBytes ? offset + kDataBlockBytes : std::max(offset, length);
        ++b.mcuDataBlocks;
        b.stepWaits.push_back(std::max(GateAfter(false, offset, length), ToMs(t.dataProcessing)));
    } while (offset < length);

    const Ms reply = ToMs(t.runReplyDelay);
    const Ms restart = ToMs(t.leaveDelay + t.reenumerationDelay);
    // The identity exchange, then bootModeWaitTimer_'s first tick after the unit is
    // back: the unit-type query sent with the restart command is answered
    // before the restart command goes out.
    const Ms untilBack = reply + restart;
    const Ms ticks = kMcuProgTick * std::ceil(untilBack / kMcuProgTick);
    b.segments.push_back(
        {"Start -> Connect", 2 * reply + ticks,
         "identity replies + boot loader back, found on a 100 ms bootModeWaitTimer_ tick"});
    Ms boot{0};
    for (Ms w : b.stepWaits) boot += w;
    b.segments.push_back({"Connect -> MCU Reset", boot,
                          "reply gates 20/200/1000 ms (or longer unit processing), " +
                              std::to_string(b.stepWaits.size()) + " steps"});
    b.segments.push_back(
        {"MCU Reset -> run mode found", restart, "the unit's leave + re-enumeration"});
    b.segments.push_back({"-> Dsp Program", kParameterReadReplies * reply + kRunStep,
                          "13 parameter-read replies + runStepTimer_"});
    b.segments.push_back(
        {"-> last DSP block acknowledged", kDspProgramStart + b.dspBlocks * reply,
         "dspStartTimer_ + " + std::to_string(b.dspBlocks) + " DSP block replies"});
    b.segments.push_back({"-> \" Program OK !! \"", kRunStep, "runStepTimer_"});
    return b;
}
