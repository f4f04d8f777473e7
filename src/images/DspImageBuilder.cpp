#include "images/DspImageBuilder.h"

#include "images/DspWords.h"

#include <algorithm>

namespace {

// The header's length field has 16 bits, and every block the sequence sends
// (up to L / 32 inclusive) must lie in the cleared area.
constexpr std::size_t kMaxImageBytes = 0xFFFF;
constexpr std::size_t kMaxWords = (kMaxImageBytes - kDspHeaderBytes) / 4;

static_assert(kDspClearedBytes <= kImageBufferBytes);
static_assert(kDspWordsBCount <= kMaxWords && kDspWordsACount <= kMaxWords);

}  // namespace

bool BuildDspImageFromWords(std::span<const std::uint32_t> words, ImageBufferSpan imageBuffer,
                            std::int32_t& imageLength) {
    imageLength = 0;
    std::fill_n(imageBuffer.begin(), kDspClearedBytes, std::uint8_t{0});
    if (words.size() > kMaxWords) return false;

    std::size_t position = kDspHeaderBytes;
    std::uint32_t sum = 0;
    for (const std::uint32_t word : words) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            const auto byte = static_cast<std::uint8_t>(word >> shift);
            imageBuffer[position++] = byte;
            sum += byte;
        }
    }
    const std::size_t length = position;
    imageBuffer[0] = static_cast<std::uint8_t>(length >> 8);
    imageBuffer[1] = static_cast<std::uint8_t>(length);
    imageBuffer[2] = static_cast<std::uint8_t>(sum >> 8);
    imageBuffer[3] = static_cast<std::uint8_t>(sum);
    imageLength = static_cast<std::int32_t>(length);
    return true;
}

void BuildDspImage(bool useImageB, ImageBufferSpan imageBuffer, std::int32_t& imageLength) {
    // Both tables fit (see the static_assert above), so the build cannot fail.
    if (useImageB) {
        BuildDspImageFromWords(dspWordsB, imageBuffer, imageLength);
    } else {
        BuildDspImageFromWords(dspWordsA, imageBuffer, imageLength);
    }
}
