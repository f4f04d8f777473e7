/*
 * Checks the hidp query functions against descriptors parsed from the byte tables in
 * Descriptors.h. The areas covered are capability lookups, usage lists, raw and scaled values,
 * value arrays and index-based data. Each report buffer is built by hand, with its first byte as
 * the report ID slot, which stays zero when the descriptor has no IDs. Each test compares both the
 * results and the status codes, including the output lengths left behind on buffer-too-small and
 * failure paths. The Queries fixture parses its four descriptors anew for each test.
 */
#include "hid/HidReportQueries.h"

#include "hid/descriptor/Descriptors.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Usages = std::vector<std::uint16_t>;

constexpr auto kInput = HidReportType::Input;
constexpr auto kOutput = HidReportType::Output;
constexpr auto kFeature = HidReportType::Feature;

constexpr std::uint16_t kDesktop = 0x01;
constexpr std::uint16_t kKeys = 0x07;
constexpr std::uint16_t kLeds = 0x08;
constexpr std::uint16_t kButtons = 0x09;
constexpr std::uint16_t kVendor = 0xFF00;

class Queries : public ::testing::Test {
  protected:
    static ParsedReportDescriptor Parse(std::span<const std::uint8_t> bytes) {
        std::string error;
        // A parse failure is reported through EXPECT, and an empty descriptor is returned so the
        // test can still run to its end.
        auto parsed = ParseReportDescriptor(bytes, &error);
        EXPECT_TRUE(parsed.has_value()) << error;
        return parsed.value_or(ParsedReportDescriptor{});
    }

    Usages PressedUsages(const ParsedReportDescriptor& d, std::uint16_t page, const Bytes& report,
                         HidStatus expected = HIDP_STATUS_SUCCESS) {
        std::array<std::uint16_t, 32> list{};
        std::uint32_t length = 0;
        // With expected set to a failure status, the helper returns an empty list and never reads
        // length.
        EXPECT_EQ(hidp::GetUsages(kInput, page, 0, list, length, &d, report), expected);
        if (expected != HIDP_STATUS_SUCCESS) return {};
        // Only the first length entries are filled, so the list is cut there.
        return Usages(list.begin(), list.begin() + length);
    }

    const ParsedReportDescriptor keyboard_ = Parse(descriptors::kBootKeyboard);
    const ParsedReportDescriptor mouse_ = Parse(descriptors::kBootMouse);
    const ParsedReportDescriptor unit_ = Parse(descriptors::kVendor64);
    const ParsedReportDescriptor pad_ = Parse(descriptors::kGamePadWithReportIds);
};

// clang-format off
// Report 1 of the game pad: buttons 1 and 12, X = -2, Y = 5, hat = 2 (90 degrees).
const Bytes kPadInput = {
    0x01,        // report ID
    0x01, 0x08,  // buttons 1..12, 4 bits padding
    0xFE, 0x05,  // X, Y
    0x02,        // hat, 4 bits padding
};
// The keyboard: left shift and right shift held, keys A and B down.
const Bytes kKeyboardInput = {
    0x00,                                // report ID (none)
    0x22,                                // modifiers: E1, E5
    0x00,                                // reserved
    0x04, 0x05, 0x00, 0x00, 0x00, 0x00,  // key slots
};
// clang-format on

TEST_F(Queries, GetCapsAndItsArgumentChecks) {
    HidReportCaps caps;
    // The unit's input is 64 bytes plus the report ID slot, which gives 65.
    EXPECT_EQ(hidp::GetCaps(&unit_, caps), HIDP_STATUS_SUCCESS);
    EXPECT_EQ(caps.InputReportByteLength, 65);
    HidReportCaps untouched;
    untouched.Usage = 0x1234;
    // A failing call must leave the caps untouched, which is why a marker value is set first.
    EXPECT_EQ(hidp::GetCaps(nullptr, untouched), HIDP_STATUS_INVALID_PREPARSED_DATA);
    EXPECT_EQ(untouched.Usage, 0x1234);

    std::uint32_t length = 0;
    EXPECT_EQ(hidp::GetUsages(static_cast<HidReportType>(3), kKeys, 0, {}, length, &keyboard_,
                              kKeyboardInput),
              HIDP_STATUS_INVALID_REPORT_TYPE);
    // A boot keyboard input is 8 bytes plus the ID slot, so a buffer of 8 is one short.
    EXPECT_EQ(hidp::GetUsages(kInput, kKeys, 0, {}, length, &keyboard_, Bytes(8)),
              HIDP_STATUS_INVALID_REPORT_LENGTH);
    EXPECT_EQ(hidp::MaxDataListLength(static_cast<HidReportType>(7), &keyboard_), 0u);
    EXPECT_EQ(hidp::MaxUsageListLength(kInput, kKeys, nullptr), 0u);
}

TEST_F(Queries, ButtonAndValueCapsWithFilters) {
    std::array<HidButtonCaps, 4> buttons;
    std::uint16_t length = 0;
    EXPECT_EQ(hidp::GetButtonCaps(kInput, buttons, length, &keyboard_), HIDP_STATUS_SUCCESS);
    // The two input button caps are the modifier bits and the key array.
    EXPECT_EQ(length, 2);
    EXPECT_EQ(buttons[1].Range.UsageMax, 0x65);

    // A usage inside a range picks that range.
    EXPECT_EQ(hidp::GetSpecificButtonCaps(kInput, kKeys, 0, 0x04, buttons, length, &keyboard_),
              HIDP_STATUS_SUCCESS);
    EXPECT_EQ(length, 1);
    EXPECT_EQ(buttons[0].Range.UsageMin, 0x00);

    EXPECT_EQ(hidp::GetSpecificButtonCaps(kInput, kLeds, 0, 0, buttons, length, &keyboard_),
              HIDP_STATUS_USAGE_NOT_FOUND);
    EXPECT_EQ(length, 0);

    // With room for one cap, the first one (the modifiers, starting at 0xE0) is written and the
    // call reports buffer-too-small.
    EXPECT_EQ(hidp::GetButtonCaps(kInput, std::span(buttons).first(1), length, &keyboard_),
              HIDP_STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 1);
    EXPECT_EQ(buttons[0].Range.UsageMin, 0xE0);

    std::array<HidValueCaps, 4> values;
    // Link collection 1 is the physical pointer collection, which holds only X and Y.
    EXPECT_EQ(hidp::GetSpecificValueCaps(kInput, kDesktop, 1, 0, values, length, &pad_),
              HIDP_STATUS_SUCCESS);
    EXPECT_EQ(length, 2);  // X and Y; the hat lies in the top collection
    EXPECT_EQ(hidp::GetValueCaps(kFeature, values, length, &pad_), HIDP_STATUS_SUCCESS);
    EXPECT_EQ(length, 2);
    // The feature caps are the settings block (report 3) and the firmware version (report 4), in
    // descriptor order.
    EXPECT_EQ(values[1].NotRange.Usage, 0x21);
}

TEST_F(Queries, LinkCollectionNodes) {
    std::array<HidLinkCollectionNode, 2> nodes;
    std::uint32_t length = 0;
    // Unlike GetButtonCaps, this call reports the count needed, 2, when the buffer is too small.
    EXPECT_EQ(hidp::GetLinkCollectionNodes(std::span(nodes).first(1), length, &mouse_),
              HIDP_STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(hidp::GetLinkCollectionNodes(nodes, length, &mouse_), HIDP_STATUS_SUCCESS);
    // Node 0 is the application collection (Mouse, 0x02) and node 1 is the physical Pointer
    // collection (0x01).
    EXPECT_EQ(nodes[0].LinkUsage, 0x02);
    EXPECT_EQ(nodes[1].LinkUsage, 0x01);
}

TEST_F(Queries, GetUsagesOfVariablesAndArrays) {
    // Modifier byte 0x22 sets bits 1 and 5, so 0xE0 + 1 and 0xE0 + 5; the key slots then add 0x04
    // and 0x05 in slot order.
    EXPECT_EQ(PressedUsages(keyboard_, kKeys, kKeyboardInput), (Usages{0xE1, 0xE5, 0x04, 0x05}));
    // All-zero key slots add no usages.
    EXPECT_EQ(PressedUsages(keyboard_, kKeys, Bytes(9)), Usages{});
    // Button bytes 0x01 0x08 are read little-endian: bit 0 gives button 1 and bit 11 gives button
    // 12.
    EXPECT_EQ(PressedUsages(pad_, kButtons, kPadInput), (Usages{1, 12}));

    // Too small a list: the first ones and the count needed.
    std::array<std::uint16_t, 2> two{};
    std::uint32_t length = 0;
    EXPECT_EQ(hidp::GetUsages(kInput, kKeys, 0, two, length, &keyboard_, kKeyboardInput),
              HIDP_STATUS_BUFFER_TOO_SMALL);
    // The length reports all four usages found, while only the first two were copied.
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(two[1], 0xE5);

    std::array<HidUsageAndPage, 8> ex{};
    EXPECT_EQ(hidp::GetUsagesEx(kInput, 0, ex, length, &keyboard_, kKeyboardInput),
              HIDP_STATUS_SUCCESS);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(ex[2].Usage, 0x04);
    EXPECT_EQ(ex[2].UsagePage, kKeys);

    // The 8 modifier bits plus the 6 key slots give 14.
    EXPECT_EQ(hidp::MaxUsageListLength(kInput, kKeys, &keyboard_), 14u);  // 8 bits + 6 slots
    EXPECT_EQ(hidp::MaxUsageListLength(kOutput, kLeds, &keyboard_), 5u);
    EXPECT_EQ(hidp::MaxUsageListLength(kInput, kLeds, &keyboard_), 0u);
}

TEST_F(Queries, ReportIdsDecideWhatAReportHolds) {
    // Buttons exist only in report 1; a report 2 buffer does not hold them.
    Bytes other = kPadInput;
    other[0] = 0x02;
    // The game pad has no input report 2, so asking for buttons in it is refused by report ID.
    PressedUsages(pad_, kButtons, other, HIDP_STATUS_INCOMPATIBLE_REPORT_ID);
    PressedUsages(pad_, kLeds, kPadInput, HIDP_STATUS_USAGE_NOT_FOUND);
    std::array<HidData, 8> data;
    std::uint32_t length = 0;
    // GetData gives a different status than GetUsages for the same buffer, one that names the
    // report as absent.
    EXPECT_EQ(hidp::GetData(kInput, data, length, &pad_, other), HIDP_STATUS_REPORT_DOES_NOT_EXIST);
}

TEST_F(Queries, SetAndUnsetUsages) {
    Bytes leds(2);
    std::uint32_t length = 0;
    const Usages numAndScroll = {1, 3};
    EXPECT_EQ(hidp::SetUsages(kOutput, kLeds, 0, numAndScroll, length, &keyboard_, leds),
              HIDP_STATUS_SUCCESS);
    EXPECT_EQ(length, 2u);
    // Num Lock (usage 1) is bit 0 and Scroll Lock (usage 3) is bit 2, giving 0x05 in the byte
    // after the ID slot.
    EXPECT_EQ(leds, (Bytes{0x00, 0x05}));
    const Usages num = {1};
    EXPECT_EQ(hidp::UnsetUsages(kOutput, kLeds, 0, num, length, &keyboard_, leds),
              HIDP_STATUS_SUCCESS);
    EXPECT_EQ(leds, (Bytes{0x00, 0x04}));
    // Unsetting an LED that is already off fails and sets length to 0.
    EXPECT_EQ(hidp::UnsetUsages(kOutput, kLeds, 0, num, length, &keyboard_, leds),
              HIDP_STATUS_BUTTON_NOT_PRESSED);
    EXPECT_EQ(length, 0u);

    // Six key slots: the seventh key finds none free; a key already down takes no second slot.
    Bytes keys(9);
    const Usages seven = {0x04, 0x05, 0x04, 0x06, 0x07, 0x08, 0x09, 0x0A};
    EXPECT_EQ(hidp::SetUsages(kInput, kKeys, 0, seven, length, &keyboard_, keys),
              HIDP_STATUS_BUFFER_TOO_SMALL);
    // The list holds eight entries. The repeated 0x04 takes no slot, so entries 0 to 6 fill the
    // six slots, and entry 7 (0x0A) finds none free, which gives a length of 7.
    EXPECT_EQ(length, 7u);
    EXPECT_EQ(keys, (Bytes{0, 0, 0, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09}));
    const Usages b = {0x05};
    EXPECT_EQ(hidp::UnsetUsages(kInput, kKeys, 0, b, length, &keyboard_, keys),
              HIDP_STATUS_SUCCESS);
    // Unsetting clears only the slot that held 0x05; the other keys do not move up.
    EXPECT_EQ(keys, (Bytes{0, 0, 0, 0x04, 0x00, 0x06, 0x07, 0x08, 0x09}));
    // Usage 0x66 lies outside the key range.
    const Usages outside = {0x66};
    // The key array's Usage Maximum is 0x65, so 0x66 has no place in it.
    EXPECT_EQ(hidp::SetUsages(kInput, kKeys, 0, outside, length, &keyboard_, keys),
              HIDP_STATUS_USAGE_NOT_FOUND);
}

TEST_F(Queries, ValuesRawAndScaled) {
    std::uint32_t raw = 0;
    EXPECT_EQ(hidp::GetUsageValue(kInput, kDesktop, 0, 0x30, raw, &pad_, kPadInput),
              HIDP_STATUS_SUCCESS);
    // The raw value is returned unsigned, so X = -2 reads as 0xFE.
    EXPECT_EQ(raw, 0xFEu);
    EXPECT_EQ(hidp::GetUsageValue(kInput, kDesktop, 1, 0x31, raw, &pad_, kPadInput),
              HIDP_STATUS_SUCCESS);
    EXPECT_EQ(raw, 5u);
    EXPECT_EQ(hidp::GetUsageValue(kInput, kDesktop, 1, 0x39, raw, &pad_, kPadInput),
              HIDP_STATUS_USAGE_NOT_FOUND);  // the hat is not in collection 1

    std::int32_t scaled = 0;
    EXPECT_EQ(hidp::GetScaledUsageValue(kInput, kDesktop, 0, 0x39, scaled, &pad_, kPadInput),
              HIDP_STATUS_SUCCESS);
    // The hat maps logical 0..7 onto physical 0..315 degrees, so raw 2 scales to 2 * 315 / 7 = 90.
    EXPECT_EQ(scaled, 90);
    // X has no physical range.
    EXPECT_EQ(hidp::GetScaledUsageValue(kInput, kDesktop, 0, 0x30, scaled, &pad_, kPadInput),
              HIDP_STATUS_BAD_LOG_PHY_VALUES);

    Bytes report = kPadInput;
    EXPECT_EQ(hidp::SetScaledUsageValue(kInput, kDesktop, 0, 0x39, 270, &pad_, report),
              HIDP_STATUS_SUCCESS);
    // The reverse mapping gives 270 * 7 / 315 = 6, written to the low nibble of byte 5.
    EXPECT_EQ(report[5], 0x06);
    // Outside the physical range: the hat takes its null value, which reads back as null.
    EXPECT_EQ(hidp::SetScaledUsageValue(kInput, kDesktop, 0, 0x39, 400, &pad_, report),
              HIDP_STATUS_NULL);
    // The test expects raw 8, one above the logical maximum of 7, as the null value.
    EXPECT_EQ(report[5], 0x08);
    EXPECT_EQ(hidp::GetScaledUsageValue(kInput, kDesktop, 0, 0x39, scaled, &pad_, report),
              HIDP_STATUS_NULL);

    EXPECT_EQ(hidp::SetUsageValue(kInput, kDesktop, 0, 0x31, 0x80, &pad_, report),
              HIDP_STATUS_SUCCESS);
    EXPECT_EQ(report[4], 0x80);
    // Writing Y changes only byte 4; the hat nibble written before stays as it was.
    EXPECT_EQ(report[5], 0x08);  // the neighbours stay
}

TEST_F(Queries, ValueArraysOfTheUnitsReports) {
    Bytes in(65);
    // The payload is filled with 1..64 after a zero ID slot, so the input buffer itself serves as
    // the expected output report.
    for (std::size_t i = 1; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i);
    std::uint32_t raw = 0;
    // A usage with a count of 64 has to be read as an array, so the single-value call refuses it.
    EXPECT_EQ(hidp::GetUsageValue(kInput, kVendor, 0, 0x02, raw, &unit_, in),
              HIDP_STATUS_IS_VALUE_ARRAY);

    Bytes data(64);
    EXPECT_EQ(hidp::GetUsageValueArray(kInput, kVendor, 0, 0x02, data, &unit_, in),
              HIDP_STATUS_SUCCESS);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), in.begin() + 1));
    Bytes shortBuffer(63);
    // The array needs all 64 bytes, so 63 is too small.
    EXPECT_EQ(hidp::GetUsageValueArray(kInput, kVendor, 0, 0x02, shortBuffer, &unit_, in),
              HIDP_STATUS_BUFFER_TOO_SMALL);

    Bytes out(65);
    EXPECT_EQ(hidp::SetUsageValueArray(kOutput, kVendor, 0, 0x03, data, &unit_, out),
              HIDP_STATUS_SUCCESS);
    EXPECT_EQ(out, in);

    // Report 4's firmware version is a single value, not an array.
    Bytes version(17);
    version[0] = 0x04;
    version[1] = 0x04;
    version[2] = 0x01;
    // Report 4's version is one 16-bit field, so the array call refuses it.
    EXPECT_EQ(hidp::GetUsageValueArray(kFeature, kVendor, 0, 0x21, data, &pad_, version),
              HIDP_STATUS_NOT_VALUE_ARRAY);
    EXPECT_EQ(hidp::GetUsageValue(kFeature, kVendor, 0, 0x21, raw, &pad_, version),
              HIDP_STATUS_SUCCESS);
    // Bytes 0x04 0x01 after the report ID are read little-endian as 0x0104.
    EXPECT_EQ(raw, 0x0104u);
}

TEST_F(Queries, GetAndSetDataByIndex) {
    std::array<HidData, 16> data;
    std::uint32_t length = 0;
    EXPECT_EQ(hidp::GetData(kInput, data, length, &pad_, kPadInput), HIDP_STATUS_SUCCESS);
    // The buttons that are pressed give one entry each (two here), and X, Y and the hat add three
    // more, for 5.
    ASSERT_EQ(length, 5u);
    // clang-format off
    const std::pair<std::uint16_t, std::uint32_t> expected[] = {
        {0, 1}, {11, 1},  // buttons 1 and 12
        {12, 0xFE},       // X
        {13, 5},          // Y
        {14, 2},          // hat
    };
    // clang-format on
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(data[i].DataIndex, expected[i].first) << i;
        EXPECT_EQ(data[i].RawValue, expected[i].second) << i;
    }
    // 12 buttons, X, Y and the hat give 15 indices; the keyboard has 8 modifiers and 6 slots,
    // giving 14.
    EXPECT_EQ(hidp::MaxDataListLength(kInput, &pad_), 15u);
    EXPECT_EQ(hidp::MaxDataListLength(kInput, &keyboard_), 14u);

    Bytes report(6);
    report[0] = 0x01;
    std::uint32_t written = 0;
    // Writing the five entries read above into a zeroed report rebuilds kPadInput byte for byte.
    EXPECT_EQ(hidp::SetData(kInput, std::span(data).first(5), written, &pad_, report),
              HIDP_STATUS_SUCCESS);
    EXPECT_EQ(written, 5u);
    EXPECT_EQ(report, kPadInput);

    const HidData unknown[] = {{0, 0, 1}, {99, 0, 1}};
    EXPECT_EQ(hidp::SetData(kInput, unknown, written, &pad_, report),
              HIDP_STATUS_DATA_INDEX_NOT_FOUND);
    // The first entry is written before index 99 fails, and the count shows how far the call got.
    EXPECT_EQ(written, 1u);
}

// Some keyboards write their key range's Logical Maximum of 255 in one byte,
// which reads as -1; their keys must still be seen.
TEST_F(Queries, ArrayWithOneByteLogicalMaximumOf255) {
    // clang-format off
    const std::uint8_t bytes[] = {
        0x05, 0x01,  // Usage Page (Generic Desktop)
        0x09, 0x06,  // Usage (Keyboard)
        0xA1, 0x01,  // Collection (Application)
        0x05, 0x07,  //   Usage Page (Keyboard/Keypad)
        0x15, 0x00,  //   Logical Minimum (0)
        0x25, 0xFF,  //   Logical Maximum (0xFF in one byte)
        0x19, 0x00,  //   Usage Minimum (0)
        0x29, 0xFF,  //   Usage Maximum (255)
        0x75, 0x08,  //   Report Size (8)
        0x95, 0x02,  //   Report Count (2)
        0x81, 0x00,  //   Input (Data, Array)
        0xC0,        // End Collection
    };
    // clang-format on
    const auto parsed = Parse(bytes);
    // With usage minimum 0, each slot's value is its usage, so 0xE0 and 0x2C are expected even
    // though the logical maximum reads as -1.
    EXPECT_EQ(PressedUsages(parsed, kKeys, Bytes{0x00, 0xE0, 0x2C}), (Usages{0xE0, 0x2C}));
}

}  // namespace
