/*
 * Checks how HID status codes and boolean results map to error texts and exceptions, and how
 * language IDs map to names. HidErrorString gives a text only for statuses in one facility that
 * have either top bit set, and names unknown codes in lowercase hex. HidError throws
 * HidClientError for exactly those statuses and returns any other status unchanged. HidCheck does
 * the same for statuses and also throws on a false bool.
 */
#include "hid/HidErrors.h"
#include "hid/HidLanguageNames.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HidErrors, StatusTexts) {
    struct Case {
        std::uint32_t status;
        const char* text;  // empty: no HID error
    };
    const Case cases[] = {
        {0x80110001, "HID Error: device not plugged in"},
        {0xC0110001, "HID Error: invalid preparsed data"},
        {0xC0110009, "HID Error: 8042 key translation impossible"},
        {0xC0110010, "HID Error: report does not exist"},
        {0xC0110020, "HID Error: not implemented"},
        {0xC0110011, "HID Error: unknown HID error c0110011"},
        {0x40110000, "HID Error: unknown HID error 40110000"},  // informational bit only
        {0x00110000, ""},                                       // success
        {0x00110001, ""},                                       // neither top bit
        {0xC0120001, ""},                                       // another facility
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(HidErrorString(c.status), c.text);
        // An empty expected text marks a status that is not an error, and HidError must hand it
        // back rather than throw.
        if (c.text[0] == '\0') {
            EXPECT_EQ(HidError(c.status), c.status);
        } else {
            EXPECT_THROW(HidError(c.status), HidClientError);
        }
    }
}

TEST(HidErrors, CheckRaisesOnFailureOnly) {
    // A status without an error bit comes back unchanged, even when its low bits are not zero.
    EXPECT_EQ(HidCheck(std::uint32_t{0x00110000}), 0x00110000u);
    EXPECT_EQ(HidCheck(std::uint32_t{0x00110005}), 0x00110005u);  // not an error status
    try {
        HidCheck(std::uint32_t{0xC0110004});
        FAIL() << "no exception";
    } catch (const HidClientError& error) {
        EXPECT_STREQ(error.what(), "HID Error: usage not found");
    }
    EXPECT_TRUE(HidCheck(true));
    try {
        HidCheck(false);
        FAIL() << "no exception";
    } catch (const HidClientError& error) {
        EXPECT_STREQ(error.what(), "HID Error: a boolean function failed");
    }
}

TEST(HidLanguageNames, KnownAndUnknown) {
    EXPECT_EQ(HidLanguageName(0x0409), "English (United States)");
    EXPECT_EQ(HidLanguageName(0x0407), "German (Germany)");
    // An ID with no name falls back to a text with the ID in lowercase hex after a dollar sign.
    EXPECT_EQ(HidLanguageName(0x7F01), "unknown Locale ID $7f01");
}

}  // namespace
