// The text of a virtual bus device's N.dev file, as another process wrote
// it: a parse either fails with a reason or gives a description whose
// fields all come from the text.
#include "hid/VirtualBusDescription.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxVirtualBusDescriptionBytes) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto description = ParseVirtualBusDescription(text, &error);
    if (!description) {
        if (error.empty()) std::abort();
        return 0;
    }
    // Two hex digits per descriptor byte, and every text no longer than the input.
    if (description->reportDescriptor.size() * 2 > size) std::abort();
    if (description->manufacturer.size() > size || description->productName.size() > size ||
        description->serial.size() > size) {
        std::abort();
    }
    return 0;
}
