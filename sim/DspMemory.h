#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the DSP image check of the unit finds in its DSP memory. The image
// starts with a header: its total length L (bytes 0..1) and the 16-bit sum of
// the bytes after the header (bytes 2..3), both big-endian.
struct DspCheck {
    bool headerPresent = false;
    std::uint16_t declaredLength = 0;
    std::uint16_t declaredSum = 0;
    std::uint16_t actualSum = 0;  // of bytes 4 .. L-1, when L fits
    bool lengthFits = false;      // 4 <= L <= bytes held
    bool sumMatches = false;
    bool Ok() const { return headerPresent && lengthFits && sumMatches; }
};

// The unit's DSP memory, filled in 32-byte blocks addressed by block index.
class DspMemory {
  public:
    static constexpr std::size_t kBlockBytes = 32;
    static constexpr std::size_t kCapacity = 65536;
    static constexpr std::size_t kBlocks = kCapacity / kBlockBytes;

    // Unscrambles 32 bytes with the word (byte j of every group of four with
    // byte j of the word, least significant first) and stores them at
    // 32 x index. Returns false for a block outside the memory.
    bool Store(std::uint16_t index, const std::uint8_t* scrambled, std::uint32_t word);
    void Clear() { bytes_.clear(); }

    // Everything written so far, up to the end of the highest block; gaps read 0.
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
    DspCheck Check() const;
    // The image as its header delimits it when the length fits, else every byte held.
    std::vector<std::uint8_t> Image() const;

  private:
    std::vector<std::uint8_t> bytes_;
};
