// Feeds arbitrary text to the HEX decoder, one record a line, with a capacity
// taken from the first two bytes. The decoder must stop cleanly on anything;
// the sanitizers catch a write outside the buffer or a read outside a line.

#include "images/McuImageDecoder.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // Capacities from 0 up to beyond the buffer (held to it by the decoder).
    const std::size_t capacity = (static_cast<std::size_t>(data[0]) << 9) | data[1];
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }

    static std::array<std::uint8_t, kImageBufferBytes> buffer;
    std::int32_t imageLength = 0;
    DecodeHexLines(lines, capacity, buffer, imageLength, {});
    if (imageLength < 0 || static_cast<std::size_t>(imageLength) > buffer.size()) __builtin_trap();
    return 0;
}
