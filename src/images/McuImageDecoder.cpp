#include "images/McuImageDecoder.h"

#include "images/McuHexLines.h"
#include "images/McuImageLayout.h"
#include "images/ReadHexField.h"

#include <algorithm>
#include <cstdio>

namespace {

// The unit's tool chain copies each record into a 52-character buffer with its
// terminator; a longer line is not a record this decoder was made for.
constexpr std::size_t kWorkingBufferChars = 52;
constexpr std::size_t kMaxLineChars = kWorkingBufferChars - 1;

// Character positions of a record ":LLAAAATT<data>CC".
constexpr std::size_t kCountPos = 1;
constexpr std::size_t kAddressPos = 3;
constexpr std::size_t kTypePos = 7;
constexpr std::size_t kDataPos = 9;

constexpr std::uint32_t kDataRecord = 0x00;
constexpr std::uint32_t kEndOfFileRecord = 0x01;
constexpr std::uint32_t kExtendedSegmentRecord = 0x02;
constexpr std::uint32_t kExtendedLinearRecord = 0x04;

enum class ExtendedMode { None, Segment, Linear };

bool Stop(std::string* whyStopped, std::size_t lineIndex, const std::string& reason) {
    if (whyStopped != nullptr) {
        *whyStopped = "HEX line " + std::to_string(lineIndex + 1) + ": " + reason;
    }
    return false;
}

std::string Hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

bool DecodeHexLines(std::span<const std::string_view> lines, std::size_t capacity,
                    ImageBufferSpan imageBuffer, std::int32_t& imageLength,
                    const ImageMessageSink& showMessage, std::string* whyStopped) {
    imageLength = 0;
    capacity = std::min(capacity, imageBuffer.size());
    std::fill_n(imageBuffer.begin(), capacity, std::uint8_t{0});
    ExtendedMode mode = ExtendedMode::None;
    std::uint64_t extendedValue = 0;

    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::string_view line = lines[index];
        if (line.size() > kMaxLineChars) {
            return Stop(whyStopped, index,
                        "longer than " + std::to_string(kMaxLineChars) + " characters");
        }
        if (line.empty() || line.front() != ':') {
            return Stop(whyStopped, index, "does not begin with ':'");
        }
        const std::uint32_t count = ReadHexField(line, kCountPos, 2);
        const std::uint32_t address16 = ReadHexField(line, kAddressPos, 4);
        const std::uint32_t type = ReadHexField(line, kTypePos, 2);

        // The address records' byte count and checksum are not looked at, and
        // start-address records (03, 05) and unknown kinds are skipped whole:
        // the boot loader starts the image by itself.
        if (type == kEndOfFileRecord) return true;
        if (type == kExtendedSegmentRecord || type == kExtendedLinearRecord) {
            mode = type == kExtendedSegmentRecord ? ExtendedMode::Segment : ExtendedMode::Linear;
            extendedValue = ReadHexField(line, kDataPos, 4);
            continue;
        }
        if (type != kDataRecord) continue;

        // A data record must hold the bytes its count promises: reading past
        // its end would take digits of no record at all.
        if (line.size() < kDataPos + 2 * count + 2) {
            return Stop(whyStopped, index,
                        "data record shorter than its byte count " + std::to_string(count));
        }

        std::uint64_t absolute = address16;
        if (mode == ExtendedMode::Segment) absolute += extendedValue * 16;
        if (mode == ExtendedMode::Linear) absolute += extendedValue << 16;
        if (absolute >= capacity || absolute + count > capacity) {
            return Stop(whyStopped, index,
                        "record at " + Hex(absolute) + " with " + std::to_string(count) +
                            " bytes does not fit the capacity " + Hex(capacity));
        }
        // imageLength is the count of bytes the unit is sent from the buffer's
        // start, so it must stay inside what was cleared and decoded; only
        // overlapping records could push it further.
        if (static_cast<std::uint64_t>(imageLength) + count > capacity) {
            return Stop(whyStopped, index,
                        "records hold more data bytes than the capacity " + Hex(capacity));
        }

        // The checksum covers the record's own 16-bit address field, not the
        // absolute address it is placed at.
        std::uint32_t sum = count + (address16 >> 8) + (address16 & 0xFF) + type;
        imageLength += static_cast<std::int32_t>(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t byte = ReadHexField(line, kDataPos + 2 * i, 2);
            imageBuffer[absolute + i] = static_cast<std::uint8_t>(byte);
            sum += byte;
        }
        const std::uint32_t checksum = ReadHexField(line, kDataPos + 2 * count, 2);
        const std::uint32_t expected = (0x100 - (sum & 0xFF)) & 0xFF;
        if (checksum != expected) {
            // The record's bytes stay stored and counted: the user is told the
            // image is bad, and the false result keeps it from the unit.
            if (showMessage) showMessage(kCheckSumErrorText);
            return Stop(whyStopped, index,
                        "checksum " + Hex(checksum) + ", expected " + Hex(expected));
        }
    }
    return Stop(whyStopped, lines.size(), "no end-of-file record before the end of the image");
}

bool DecodeMcuImage(bool useImageB, std::size_t capacity, ImageBufferSpan imageBuffer,
                    std::int32_t& imageLength, const ImageMessageSink& showMessage,
                    std::string* whyStopped) {
    // Each image is decoded from its own lines only, so a damaged end-of-file
    // record can never run image A on into image B or past the table.
    const McuImageLayout& layout = SelectMcuImage(useImageB);
    const std::span<const std::string_view> lines(mcuHexLines.data() + layout.firstLine,
                                                  layout.lineCount);
    const bool complete =
        DecodeHexLines(lines, capacity, imageBuffer, imageLength, showMessage, whyStopped);
    if (!complete && whyStopped != nullptr) {
        *whyStopped = std::string("MCU image ") + (useImageB ? "B" : "A") + ", " + *whyStopped;
    }
    return complete;
}
