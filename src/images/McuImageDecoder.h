#pragma once

#include "images/ImageBuffer.h"
#include "images/ImageMessageSink.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

inline constexpr const char* kCheckSumErrorText = "Check sum error!";

// Decodes the embedded MCU image chosen by useImageB (false: image A, true:
// image B) into imageBuffer: byte i holds the byte for MCU address i, and
// imageLength counts the data bytes of all accepted records. capacity limits
// the addresses that may be written; it is clamped to the buffer.
//
// Returns true once the end-of-file record is reached. false means the image
// is incomplete and must not be sent to the unit; whyStopped, when given,
// then names the line and the reason for the log. A checksum mismatch is
// also shown to the user through showMessage.
bool DecodeMcuImage(bool useImageB, std::size_t capacity, ImageBufferSpan imageBuffer,
                    std::int32_t& imageLength, const ImageMessageSink& showMessage,
                    std::string* whyStopped = nullptr);

// The same decode over any table of HEX record lines, from its first line on.
// Running out of lines before an end-of-file record stops the decode.
bool DecodeHexLines(std::span<const std::string_view> lines, std::size_t capacity,
                    ImageBufferSpan imageBuffer, std::int32_t& imageLength,
                    const ImageMessageSink& showMessage, std::string* whyStopped = nullptr);
