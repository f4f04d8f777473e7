// Every parser the updater runs over a unit's reply, in every state that
// reads one: the codec's framed/unframed split, the boot loader's fields,
// the unit type, the description and both lengths of parameter row. Each
// must either give fields from inside the input or say why not.
#include "protocol/BootLoaderReply.h"
#include "protocol/FrameCodec.h"
#include "protocol/InputReport.h"
#include "protocol/RunReplies.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);

    // As the input handler takes a report.
    const std::size_t taken = ReportReplyBytes(bytes);
    Require(taken <= kInputReportDataBytes && taken <= size);

    const Packet reply = ParseReply(bytes);
    if (IsFramedReply(bytes)) {
        Require(reply.payload.empty() || reply.payload.size() + frame::kPayloadOffset <= size);
        Require(reply.word == 0);
    } else {
        Require(reply.payload.size() <= frame::kUnframedReplyBytes - frame::kUnframedWordBytes);
        Require(reply.address == 0 && reply.code == 0);
    }

    const auto boot = ParseBootLoaderReply(bytes);
    Require(static_cast<bool>(boot) == (size >= boot_reply::kBytes));
    if (boot) Require(boot->echo == reply.word || IsFramedReply(bytes));

    (void)ParseUnitType(reply.payload);
    (void)ParseDescription(reply.payload);
    for (const bool lastRow : {false, true}) {
        const auto row = ParseParameterRow(reply.payload, lastRow);
        if (row) {
            Require(row->blockOffset + row->bytes.size() <= parameter_rows::kBlockBytes);
            Require(row->bytes.data() >= reply.payload.data() &&
                    row->bytes.data() + row->bytes.size() <=
                        reply.payload.data() + reply.payload.size());
        }
    }
    return 0;
}
