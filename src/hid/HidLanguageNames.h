#pragma once

#include <cstdint>
#include <string>

// The name of a USB string language ID, as the device lists them in string
// descriptor 0: "English (United States)" for 0x0409, and
// "unknown Locale ID $xxxx" for an ID the table does not know.
std::string HidLanguageName(std::uint16_t languageId);
