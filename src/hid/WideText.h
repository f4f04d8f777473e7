#pragma once

#include <string>
#include <string_view>

// Device strings are UTF-16, as USB string descriptors are; sysfs and the
// virtual bus give them as UTF-8. Malformed UTF-8 sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
