/*
 * Models the program flash. Start erases it and fixes the address and the declared length, then
 * Start and Append copy bytes in until the declared length is reached.
 */
#include "sim/McuFlash.h"

#include <algorithm>

std::string McuFlash::Start(std::uint32_t address, std::uint32_t length, const std::uint8_t* bytes,
                            std::size_t count) {
    Erase();
    started_ = true;
    address_ = address;
    std::string note;
    // Address 0x10000 with length 0x2000 leaves room for 0x1000, so the length is cut to 0x1000
    // and a note is returned.
    const std::size_t room = address >= kCapacity ? 0 : kCapacity - address;
    if (length > room) {
        note = "declared length " + std::to_string(length) + " at address " +
               std::to_string(address) + " exceeds the flash; cut to " + std::to_string(room);
        length = static_cast<std::uint32_t>(room);
    }
    declared_ = length;
    held_.reserve(declared_);
    const std::string more = Append(bytes, count);
    return note.empty() ? more : note;
}

std::string McuFlash::Append(const std::uint8_t* bytes, std::size_t count) {
    if (!started_) return "program data before Start Program: not kept";
    const std::size_t room = declared_ - held_.size();
    // Bytes beyond the declared length are dropped, and the returned text stays empty.
    const std::size_t take = std::min(room, count);
    held_.insert(held_.end(), bytes, bytes + take);
    return std::string();
}

void McuFlash::Erase() {
    started_ = false;
    address_ = 0;
    declared_ = 0;
    held_.clear();
}
