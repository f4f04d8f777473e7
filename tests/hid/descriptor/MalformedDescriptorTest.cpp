/*
 * Checks that ParseReportDescriptor refuses malformed HID report descriptors with a readable
 * message and does not read past the end of a cut-short buffer. One test loops over a table of
 * named cases, each pairing raw bytes with a fragment the error text must contain; the Repeat and
 * InCollection helpers build the longer inputs. A second test pins one complete message, including
 * the byte offset. A third feeds every proper prefix of the shared real descriptors and only asks
 * that each one either parses or gives an error.
 */
#include "hid/ReportDescriptor.h"

#include "hid/descriptor/Descriptors.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One refusal case: a name for the failure trace, the descriptor bytes, and a substring the error
// must contain.
struct MalformedCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* error;  // part of the message
};

// Appends item `times` times in a row, so zero or a negative count gives an empty vector; used for
// 17 Pushes and 33 nested collections, one past the limits named in those messages.
std::vector<std::uint8_t> Repeat(std::initializer_list<std::uint8_t> item, int times) {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), item);
    return out;
}

// The bytes start with an open Collection and end with its End Collection, so the items in between
// are not refused for lying outside any Collection.
std::vector<std::uint8_t> InCollection(std::initializer_list<std::uint8_t> items) {
    std::vector<std::uint8_t> out = {0xA1, 0x01};  // Collection (Application)
    out.insert(out.end(), items);
    out.push_back(0xC0);  // End Collection
    return out;
}

// clang-format off
const MalformedCase kMalformed[] = {
    {"empty", {}, "no Collection"},
    {"short item cut off", {0x06, 0x00}, "needs 2 data bytes, 1 left"},
    {"four-byte item cut off", {0xA1, 0x01, 0x27, 0xFF, 0xFF}, "needs 4 data bytes, 2 left"},
    {"long item header cut off", {0xFE, 0x04}, "long item header is cut off"},
    {"long item data cut off", {0xFE, 0x05, 0x10, 0x01, 0x02}, "long item needs 5 data bytes, 2 left"},
    {"push overflow", Repeat({0xA4}, 17), "Push nested deeper than 16"},
    {"pop without push", {0xB4}, "Pop without Push"},
    {"end without collection", {0xC0}, "End Collection without an open Collection"},
    {"collection never closed", {0xA1, 0x01, 0xA1, 0x00, 0xC0}, "1 Collection(s) still open"},
    {"collections nested too deep", Repeat({0xA1, 0x00}, 33), "nested deeper than 32"},
    {"input outside any collection", {0x09, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02},
     "outside any Collection"},
    {"report ID 0", {0x85, 0x00}, "Report ID 0 is not 1..255"},
    {"report ID 256", {0x86, 0x00, 0x01}, "Report ID 256 is not 1..255"},
    {"usage page above 16 bits", {0x07, 0x00, 0x00, 0x01, 0x00}, "Usage Page above 0xFFFF"},
    {"report size 300", InCollection({0x09, 0x01, 0x76, 0x2C, 0x01, 0x95, 0x01, 0x81, 0x02}),
     "Report Size 300 is above 256 bits"},
    {"array element of 40 bits", InCollection({0x19, 0x01, 0x29, 0x05, 0x75, 0x28, 0x95, 0x01, 0x81, 0x00}),
     "Report Size 40 is above 32 bits"},
    {"report count 65536", InCollection({0x75, 0x01, 0x97, 0x00, 0x00, 0x01, 0x00, 0x81, 0x03}),
     "Report Count 65536 is above 65535"},
    {"report over 65535 bytes", InCollection({0x75, 0x80, 0x96, 0xFF, 0xFF, 0x81, 0x03}),
     "input report 0 grows past 65535 bytes"},
    {"usage minimum without maximum", InCollection({0x19, 0x01, 0x75, 0x01, 0x95, 0x01, 0x81, 0x02}),
     "has no Usage Maximum"},
    {"usage maximum without minimum", InCollection({0x29, 0x01, 0x09, 0x01}), "has no Usage Minimum"},
    {"usage minimum above maximum", InCollection({0x19, 0x05, 0x29, 0x01}),
     "Usage Minimum 0x05 above Usage Maximum 0x01"},
    {"range across pages", InCollection({0x1B, 0x01, 0x00, 0x09, 0x00, 0x2B, 0x03, 0x00, 0x01, 0x00}),
     "different pages"},
    {"delimiter inside delimiter", {0xA9, 0x01, 0xA9, 0x01}, "Delimiter set inside another"},
    {"delimiter close without open", {0xA9, 0x00}, "Delimiter close without open"},
    {"main item inside a delimiter set", InCollection({0xA9, 0x01, 0x09, 0x01, 0x81, 0x02}),
     "main item inside a Delimiter set"},
    {"numbered and unnumbered reports", InCollection({0x09, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02,
                                                      0x85, 0x01, 0x09, 0x01, 0x81, 0x02}),
     "with and without a Report ID"},
    {"65536 controls", InCollection({0x19, 0x00, 0x2A, 0xFF, 0xFF, 0x75, 0x10, 0x95, 0x01, 0x81, 0x00}),
     "more than 65535 controls in the input reports"},
};
// clang-format on

TEST(MalformedDescriptor, GivesAClearError) {
    for (const MalformedCase& c : kMalformed) {
        // Labels any failure below with the case name, since every case runs inside this one test.
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(ParseReportDescriptor(c.bytes, &error).has_value());
        // On failure the whole error text is printed, which makes a changed wording easy to match
        // against the expected fragment.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        // rfind with position 0 can only match at index 0, so this checks that every message
        // begins with "report descriptor".
        EXPECT_EQ(error.rfind("report descriptor", 0), 0u) << error;
    }
}

// The offset is the zero-based index of the failing item's first byte, and the message is exactly
// the prefix, the offset, a colon and the rule.
TEST(MalformedDescriptor, ErrorNamesTheOffendingByte) {
    // The Pop is the fourth item, at byte 6.
    const std::uint8_t bytes[] = {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0xB4};
    std::string error;
    EXPECT_FALSE(ParseReportDescriptor(bytes, &error).has_value());
    EXPECT_EQ(error, "report descriptor byte 6: Pop without Push");
}

// Every cut of a good descriptor either parses or is refused; none reads past
// its end (the sanitizer builds watch the reads).
TEST(MalformedDescriptor, EveryPrefixOfARealDescriptorIsSafe) {
    // An array of spans lets descriptors of different lengths share one loop.
    const std::span<const std::uint8_t> all[] = {
        descriptors::kBootKeyboard, descriptors::kBootMouse, descriptors::kVendor64,
        descriptors::kGamePadWithReportIds, descriptors::kKeyboardAndConsumer};
    for (const auto& descriptor : all) {
        // n runs from 0 to size minus one, so the empty input is covered and the complete
        // descriptor is not tested here.
        for (std::size_t n = 0; n < descriptor.size(); ++n) {
            // A copy of exactly n bytes, so that a read past the cut is a read past the buffer.
            const std::vector<std::uint8_t> cut(descriptor.begin(), descriptor.begin() + n);
            std::string error;
            const auto parsed = ParseReportDescriptor(cut, &error);
            // Which prefixes parse is not pinned down; each one only has to succeed or leave a
            // non-empty error.
            EXPECT_TRUE(parsed.has_value() || !error.empty()) << n;
        }
    }
}

}  // namespace
