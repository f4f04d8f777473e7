#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The images an update sends: MCU images A and B as HEX record lines and DSP
// blocks A and B as word tables. The set built into the program is the
// default; a set read from a directory replaces it for one run.
class FirmwareSet {
  public:
    // The file names in a directory, the same as the built-in set's sources.
    static constexpr const char* kMcuImageAFile = "mcu_image_a.hex";
    static constexpr const char* kMcuImageBFile = "mcu_image_b.hex";
    static constexpr const char* kDspWordsAFile = "dsp_words_a.txt";
    static constexpr const char* kDspWordsBFile = "dsp_words_b.txt";

    static const FirmwareSet& Embedded();

    // Reads and checks the four files in dir with the structure rules the
    // build applies to the built-in set, lower-case hex allowed. On any
    // broken rule returns null and fills problems with one
    // "file:line: error: rule" text each.
    static std::unique_ptr<FirmwareSet> LoadDirectory(const std::string& dir,
                                                      std::vector<std::string>* problems);

    FirmwareSet(const FirmwareSet&) = delete;
    FirmwareSet& operator=(const FirmwareSet&) = delete;

    std::span<const std::string_view> McuLines(bool useImageB) const {
        return useImageB ? mcuB_ : mcuA_;
    }
    std::span<const std::uint32_t> DspWords(bool useImageB) const {
        return useImageB ? dspB_ : dspA_;
    }
    // "built in" or the directory the set was read from.
    const std::string& Origin() const { return origin_; }
    // True when the images are the repository's placeholders, which are no
    // program and go only to virtual units.
    bool IsPlaceholder() const { return placeholder_; }

  private:
    FirmwareSet() = default;

    std::vector<std::string> ownedLines_;
    std::vector<std::string_view> mcuA_, mcuB_;
    std::vector<std::uint32_t> ownedDspA_, ownedDspB_;
    std::span<const std::uint32_t> dspA_, dspB_;
    std::string origin_;
    bool placeholder_ = false;
};
