/*
 * Tests ParseVirtualBusDescription, which reads key=value lines into a description and reports a
 * failure through an optional error string. One good file checks every field, a second checks what
 * the parser tolerates, and a table of one-line edits to the good file checks what it refuses.
 * Each broken case must give a false result and also leave a non-empty error message.
 */
#include "hid/VirtualBusDescription.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The reference text has every key once, an empty serial, a product name containing a second '=',
// and an eight-byte descriptor written as sixteen hex digits.
const std::string kUnit =
    "instance=1765545600123456\n"
    "vendor=0x0168\n"
    "product=0x0821\n"
    "version=0x0104\n"
    "manufacturer=Kestra Audio\n"
    "product_name=KESTRA DSP = run\n"
    "serial=\n"
    "report_descriptor=0600ff0901a101c0\n";

TEST(VirtualBusDescription, ReadsEveryKey) {
    std::string error;
    const auto description = ParseVirtualBusDescription(kUnit, &error);
    ASSERT_TRUE(description) << error;
    EXPECT_EQ(description->instance, 1765545600123456u);
    EXPECT_EQ(description->vendor, 0x0168);
    EXPECT_EQ(description->product, 0x0821);
    EXPECT_EQ(description->version, 0x0104);
    EXPECT_EQ(description->manufacturer, "Kestra Audio");
    EXPECT_EQ(description->productName, "KESTRA DSP = run");  // only the first '=' splits
    EXPECT_EQ(description->serial, "");
    EXPECT_EQ(description->reportDescriptor,
              (std::vector<std::uint8_t>{0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0xC0}));
}

TEST(VirtualBusDescription, ToleratesWhatOtherToolsWrite) {
    // Keys may come in any order, the hex prefix may be upper case, values may have fewer than
    // four digits, and blank lines, CRLF endings and unknown keys are all passed over.
    const std::string text =
        "vendor=0X0168\r\nproduct=0x821\r\n\ninstance=7\nversion=0x0001\n"
        "colour=blue\nreport_descriptor=0600FF\n";  // no texts, an unknown key, CRLF
    // A null error pointer is accepted when no message is wanted.
    const auto description = ParseVirtualBusDescription(text, nullptr);
    ASSERT_TRUE(description);
    // 0x821 reads as 0x0821, and a text key that is missing leaves an empty string.
    EXPECT_EQ(description->product, 0x0821);
    EXPECT_EQ(description->manufacturer, "");
}

TEST(VirtualBusDescription, RefusesBrokenFiles) {
    struct Case {
        const char* what;
        std::string text;
    };
    // Replaces only the first occurrence of from, so each case differs from kUnit in one line and
    // has exactly one fault.
    auto replace = [](std::string text, const std::string& from, const std::string& to) {
        return text.replace(text.find(from), from.size(), to);
    };
    // The vendor must be hex and fit 16 bits, and the instance must be a non-negative number that
    // fits 64 bits (18446744073709551616 is one past the largest). The descriptor needs an even,
    // non-zero number of hex digits, and 8194 digits is too long. A repeated key is refused, and
    // appending kMaxVirtualBusDescriptionBytes newlines pushes the text past its size cap.
    const Case cases[] = {
        {"missing instance", replace(kUnit, "instance=1765545600123456\n", "")},
        {"missing descriptor", replace(kUnit, "report_descriptor=0600ff0901a101c0\n", "")},
        {"no '='", replace(kUnit, "vendor=0x0168", "vendor 0x0168")},
        {"decimal vendor", replace(kUnit, "vendor=0x0168", "vendor=360")},
        {"vendor too wide", replace(kUnit, "vendor=0x0168", "vendor=0x10168")},
        {"instance not a number", replace(kUnit, "instance=1765545600123456", "instance=-3")},
        {"instance too large",
         replace(kUnit, "instance=1765545600123456", "instance=18446744073709551616")},
        {"odd hex digits", replace(kUnit, "0600ff0901a101c0", "0600ff0")},
        {"not hex", replace(kUnit, "0600ff0901a101c0", "0600fg")},
        {"empty descriptor", replace(kUnit, "0600ff0901a101c0", "")},
        {"descriptor too long", replace(kUnit, "0600ff0901a101c0", std::string(8194, 'a'))},
        {"key twice", kUnit + "vendor=0x0168\n"},
        {"file too large", kUnit + std::string(kMaxVirtualBusDescriptionBytes, '\n')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(ParseVirtualBusDescription(c.text, &error));
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
