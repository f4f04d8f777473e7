/*
 * Maps a USB string language ID to a display name. It does a linear search of a fixed table and
 * otherwise formats the ID as four hex digits.
 */
#include "hid/HidLanguageNames.h"

#include <array>
#include <cstdio>
#include <utility>

namespace {

// The languages USB devices actually report; the names are the ones desktop
// systems show for these IDs.
constexpr std::array<std::pair<std::uint16_t, const char*>, 24> kNames{{
    {0x0404, "Chinese (Taiwan)"},
    {0x0405, "Czech (Czech Republic)"},
    {0x0406, "Danish (Denmark)"},
    {0x0407, "German (Germany)"},
    {0x0408, "Greek (Greece)"},
    {0x0409, "English (United States)"},
    {0x040A, "Spanish (Spain, Traditional Sort)"},
    {0x040B, "Finnish (Finland)"},
    {0x040C, "French (France)"},
    {0x040E, "Hungarian (Hungary)"},
    {0x0410, "Italian (Italy)"},
    {0x0411, "Japanese (Japan)"},
    {0x0412, "Korean (Korea)"},
    {0x0413, "Dutch (Netherlands)"},
    {0x0414, "Norwegian, Bokmål (Norway)"},
    {0x0415, "Polish (Poland)"},
    {0x0416, "Portuguese (Brazil)"},
    {0x0419, "Russian (Russia)"},
    {0x041D, "Swedish (Sweden)"},
    {0x041F, "Turkish (Turkey)"},
    {0x0804, "Chinese (People's Republic of China)"},
    {0x0809, "English (United Kingdom)"},
    {0x0816, "Portuguese (Portugal)"},
    {0x0C0A, "Spanish (Spain, International Sort)"},
}};

}  // namespace

std::string HidLanguageName(std::uint16_t languageId) {
    for (const auto& [id, name] : kNames) {
        if (id == languageId) return name;
    }
    // %.4x pads to four lowercase hex digits, so 0x0001 gives "unknown Locale ID $0001". A 16-bit
    // ID never needs more than four digits, which means the text always fits in 32 bytes.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "unknown Locale ID $%.4x", languageId);
    return buffer;
}
