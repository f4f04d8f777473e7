/*
 * Builds the expected MCU and DSP images for one image pair in a single heap buffer. The MCU image
 * is decoded into it and copied up to its length; the buffer is then zeroed and the DSP image
 * built into it.
 */
#include "e2e/ReferenceImages.h"

#include "images/DspImageBuilder.h"
#include "images/ImageBuffer.h"
#include "images/McuImageDecoder.h"
#include "images/McuImageLayout.h"

#include <array>
#include <memory>

ReferenceImages MakeReferenceImages(bool useImageB) {
    ReferenceImages images;
    auto buffer = std::make_unique<std::array<std::uint8_t, kImageBufferBytes>>();
    std::int32_t length = 0;
    std::string messages;
    const bool decoded = DecodeMcuImage(
        useImageB, kMcuDecodeCapacity, *buffer, length,
        [&](const std::string& text) { messages += text + "; "; }, &images.error);
    if (!decoded || length <= 0) {
        images.error = messages + images.error;
        if (images.error.empty()) images.error = "the MCU image decoded to no bytes";
        return images;
    }
    images.mcu.assign(buffer->begin(), buffer->begin() + length);

    // Zeroed so that no MCU bytes remain for the DSP builder to pick up.
    buffer->fill(0);
    length = 0;
    BuildDspImage(useImageB, *buffer, length);
    images.dsp.assign(buffer->begin(), buffer->begin() + length);
    return images;
}
