/*
 * Holds the DSP memory the boot loader writes. Store unscrambles each block into a byte vector
 * that grows as needed, and Check and Image read the header at its start to find and verify the
 * image.
 */
#include "sim/DspMemory.h"

bool DspMemory::Store(std::uint16_t index, const std::uint8_t* scrambled, std::uint32_t word) {
    // Index 2047 gives offset 65504, whose block ends exactly at 65536; index 2048 and above are
    // refused.
    const std::size_t offset = std::size_t{index} * kBlockBytes;
    if (offset + kBlockBytes > kCapacity) return false;
    if (bytes_.size() < offset + kBlockBytes) bytes_.resize(offset + kBlockBytes, 0);
    for (std::size_t i = 0; i < kBlockBytes; ++i) {
        // For word 0x11223344, bytes 0, 4, 8 and so on are XORed with 0x44, and bytes 3, 7, 11 and
        // so on with 0x11.
        bytes_[offset + i] = scrambled[i] ^ static_cast<std::uint8_t>(word >> (8 * (i % 4)));
    }
    return true;
}

DspCheck DspMemory::Check() const {
    DspCheck check;
    if (bytes_.size() < 4) return check;
    check.headerPresent = true;
    check.declaredLength = static_cast<std::uint16_t>(bytes_[0] << 8 | bytes_[1]);
    check.declaredSum = static_cast<std::uint16_t>(bytes_[2] << 8 | bytes_[3]);
    check.lengthFits = check.declaredLength >= 4 && check.declaredLength <= bytes_.size();
    if (!check.lengthFits) return check;
    std::uint32_t sum = 0;
    for (std::size_t i = 4; i < check.declaredLength; ++i) sum += bytes_[i];
    check.actualSum = static_cast<std::uint16_t>(sum);
    check.sumMatches = check.actualSum == check.declaredSum;
    return check;
}

std::vector<std::uint8_t> DspMemory::Image() const {
    const DspCheck check = Check();
    // Without a fitting length there is no boundary to cut at, so every held byte is returned.
    if (!check.lengthFits) return bytes_;
    return std::vector<std::uint8_t>(bytes_.begin(), bytes_.begin() + check.declaredLength);
}
