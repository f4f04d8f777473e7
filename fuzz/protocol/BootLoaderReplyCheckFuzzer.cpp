// The boot loader's answer to a step block: the first 70 input bytes are the
// block sent, the rest the report that came back. The echo check must agree
// with the block's byte sum read from the reply's own bytes, and no field
// may come from outside the reply.
#include "protocol/BootLoaderReply.h"
#include "protocol/BootStepBlock.h"
#include "protocol/FrameCodec.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    boot_block::Block block{};
    const std::size_t blockBytes = std::min(size, boot_block::kBytes);
    std::copy_n(data, blockBytes, block.begin());
    const std::span<const std::uint8_t> reply(data + blockBytes, size - blockBytes);

    const std::uint32_t expected = boot_block::ByteSum(block);
    if (expected > boot_block::kBytes * 0xFFu) std::abort();

    const auto fields = ParseBootLoaderReply(reply);
    const bool framed = IsFramedReply(reply);
    const bool echoed = !framed && fields && fields->echo == expected;
    if (echoed) {
        std::uint32_t word = 0;
        for (std::size_t i = 0; i < 4; ++i) word |= std::uint32_t{reply[i]} << (8 * i);
        if (word != expected) std::abort();
    }
    return 0;
}
