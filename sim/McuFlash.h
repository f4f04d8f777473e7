#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The unit's program flash as the boot loader fills it: Start Program erases
// it and declares the image's start address and total length; Start Program
// and every data block then append in order. Bytes past the declared length
// are not kept.
class McuFlash {
  public:
    // The flash the application may occupy; a declared length beyond it is cut.
    static constexpr std::size_t kCapacity = 0x11000;

    // Each returns an empty text, or what was not kept and why.
    std::string Start(std::uint32_t address, std::uint32_t length, const std::uint8_t* bytes,
                      std::size_t count);
    std::string Append(const std::uint8_t* bytes, std::size_t count);
    void Erase();

    bool Started() const { return started_; }
    std::uint32_t StartAddress() const { return address_; }
    std::uint32_t DeclaredLength() const { return declared_; }
    // The image bytes held, from the start address, at most the declared length.
    const std::vector<std::uint8_t>& Held() const { return held_; }
    // A whole image: it was started and every declared byte has arrived.
    bool Complete() const { return started_ && held_.size() == declared_; }

  private:
    bool started_ = false;
    std::uint32_t address_ = 0;
    std::uint32_t declared_ = 0;
    std::vector<std::uint8_t> held_;
};
