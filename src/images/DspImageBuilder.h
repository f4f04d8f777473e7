#pragma once

#include "images/ImageBuffer.h"

#include <cstddef>
#include <cstdint>
#include <span>

// The DSP image: a 4-byte header (total length L, then the 16-bit byte sum of
// the word bytes, both high byte first), then each word most significant
// byte first. The DSP sequence sends it in 32-byte blocks from block 0 (which
// starts with the header) to block L / 32 inclusive.
inline constexpr std::size_t kDspHeaderBytes = 4;
inline constexpr std::size_t kDspBlockBytes = 32;
inline constexpr std::size_t kDspClearedBytes = 65536;  // zeroed before every build

// Index of the last block the DSP sequence sends for an image of imageLength
// bytes; one block more than that is sent in all.
constexpr std::int32_t DspLastBlockIndex(std::int32_t imageLength) {
    return imageLength / static_cast<std::int32_t>(kDspBlockBytes);
}

// Builds the DSP image of block A (useImageB false) or block B (true) into
// imageBuffer and sets imageLength to its total length L.
void BuildDspImage(bool useImageB, ImageBufferSpan imageBuffer, std::int32_t& imageLength);

// The same build from any word table. A table whose image would not fit the
// cleared area (or its 16-bit length field) leaves the cleared buffer with
// imageLength 0 and returns false.
bool BuildDspImageFromWords(std::span<const std::uint32_t> words, ImageBufferSpan imageBuffer,
                            std::int32_t& imageLength);
