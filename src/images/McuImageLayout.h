#pragma once

#include <cstddef>
#include <cstdint>

// Where each MCU image sits in the HEX line table and the shape its records
// must keep. The boot-step count, the progress range and the program-data
// dump all follow from these figures, so the build refuses firmware files
// that do not keep them.
struct McuImageLayout {
    std::size_t firstLine;       // index into mcuHexLines
    std::size_t lineCount;       // including both address records, 05 and EOF
    std::size_t lowDataRecords;  // 16-byte records, gap-free from address 0
    std::int32_t dataBytes;      // what a decode leaves in imageLength
};

inline constexpr std::size_t kMcuHexLineCount = 7335;
inline constexpr std::size_t kMcuLowRecordBytes = 16;
inline constexpr std::uint32_t kMcuHighRecordAddress = 0x10DF8;
inline constexpr std::size_t kMcuHighRecordBytes = 8;
inline constexpr std::size_t kMcuMaxLineChars = 43;  // ":LLAAAATT" + 16 data bytes + checksum
inline constexpr const char* kMcuEndOfFileLine = ":00000001FF";

// Records around the low data records: extended linear address 0x0000 first;
// then, after the data, extended linear address 0x0001, the 8-byte record at
// 0x10DF8, the start linear address, and end of file.
inline constexpr std::size_t kMcuFramingLines = 5;

// The boot loader takes at most this many bytes of a decoded image.
inline constexpr std::size_t kMcuDecodeCapacity = 0x11000;

inline constexpr McuImageLayout kMcuImageA{0, 3654, 3649, 58392};
inline constexpr McuImageLayout kMcuImageB{3654, 3681, 3676, 58824};

constexpr const McuImageLayout& SelectMcuImage(bool useImageB) {
    return useImageB ? kMcuImageB : kMcuImageA;
}

static_assert(kMcuImageA.lineCount == kMcuImageA.lowDataRecords + kMcuFramingLines);
static_assert(kMcuImageB.lineCount == kMcuImageB.lowDataRecords + kMcuFramingLines);
static_assert(kMcuImageA.firstLine + kMcuImageA.lineCount == kMcuImageB.firstLine);
static_assert(kMcuImageB.firstLine + kMcuImageB.lineCount == kMcuHexLineCount);
static_assert(kMcuImageA.dataBytes ==
              static_cast<std::int32_t>(kMcuImageA.lowDataRecords * kMcuLowRecordBytes +
                                        kMcuHighRecordBytes));
static_assert(kMcuImageB.dataBytes ==
              static_cast<std::int32_t>(kMcuImageB.lowDataRecords * kMcuLowRecordBytes +
                                        kMcuHighRecordBytes));
static_assert(kMcuHighRecordAddress + kMcuHighRecordBytes <= kMcuDecodeCapacity);
