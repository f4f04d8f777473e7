#include "hid/ReportDescriptor.h"

#include "hid/descriptor/Descriptors.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::span<const std::uint8_t> Bytes(std::span<const std::uint8_t> bytes) { return bytes; }

ParsedReportDescriptor MustParse(std::span<const std::uint8_t> bytes) {
    std::string error;
    auto parsed = ParseReportDescriptor(bytes, &error);
    EXPECT_TRUE(parsed.has_value()) << error;
    return parsed.value_or(ParsedReportDescriptor{});
}

struct CapsCase {
    const char* name;
    std::span<const std::uint8_t> descriptor;
    // Usage, UsagePage, In/Out/Feature byte lengths, link collection nodes,
    // then buttons, values and data indices per kind (input, output, feature).
    std::uint16_t usage, usagePage, input, output, feature, nodes;
    std::uint16_t counts[9];
};

// clang-format off
const CapsCase kCapsCases[] = {
    // 8 modifier indices + 102 key indices in; 5 LEDs out.
    {"boot keyboard", descriptors::kBootKeyboard, 0x06, 0x01, 9, 2, 0, 1,
     {2, 0, 110,  1, 0, 5,  0, 0, 0}},
    // 3 buttons as one range; X and Y as one value caps each.
    {"boot mouse", descriptors::kBootMouse, 0x02, 0x01, 4, 0, 0, 2,
     {1, 2, 5,  0, 0, 0,  0, 0, 0}},
    // One 64-byte value array each way, plus the report-ID byte.
    {"vendor 64-byte in/out", descriptors::kVendor64, 0x01, 0xFF00, 65, 65, 0, 1,
     {0, 1, 1,  0, 1, 1,  0, 0, 0}},
    // Input: report 1 is 5 bytes; output: report 2 is 2; feature: the longer
    // of report 3 (16) and report 4 (2). The constant firmware-version item
    // has a usage, so it is a value too.
    {"game pad with report IDs", descriptors::kGamePadWithReportIds, 0x05, 0x01, 6, 3, 17, 2,
     {1, 3, 15,  0, 1, 1,  0, 2, 2}},
    // Two top-level collections on one node: the longest report of both, the
    // usage of the first. 8 + 256 + 1024 indices.
    {"keyboard and consumer control", descriptors::kKeyboardAndConsumer, 0x06, 0x01, 8, 0, 0, 2,
     {3, 0, 1288,  0, 0, 0,  0, 0, 0}},
};
// clang-format on

TEST(ParseReportDescriptor, CapsOfRealDescriptors) {
    for (const CapsCase& c : kCapsCases) {
        SCOPED_TRACE(c.name);
        const HidReportCaps caps = MustParse(c.descriptor).caps;
        EXPECT_EQ(caps.Usage, c.usage);
        EXPECT_EQ(caps.UsagePage, c.usagePage);
        EXPECT_EQ(caps.InputReportByteLength, c.input);
        EXPECT_EQ(caps.OutputReportByteLength, c.output);
        EXPECT_EQ(caps.FeatureReportByteLength, c.feature);
        EXPECT_EQ(caps.NumberLinkCollectionNodes, c.nodes);
        const std::uint16_t counts[9] = {
            caps.NumberInputButtonCaps,    caps.NumberInputValueCaps,
            caps.NumberInputDataIndices,   caps.NumberOutputButtonCaps,
            caps.NumberOutputValueCaps,    caps.NumberOutputDataIndices,
            caps.NumberFeatureButtonCaps,  caps.NumberFeatureValueCaps,
            caps.NumberFeatureDataIndices,
        };
        for (int i = 0; i < 9; ++i) EXPECT_EQ(counts[i], c.counts[i]) << "count " << i;
    }
}

TEST(ParseReportDescriptor, ReportLengthsPerId) {
    const auto pad = MustParse(descriptors::kGamePadWithReportIds);
    EXPECT_TRUE(pad.usesReportIds);
    const auto& feature = pad.layouts[2].reports;
    ASSERT_EQ(feature.size(), 2u);
    EXPECT_EQ(feature[0].reportId, 3);
    EXPECT_EQ(feature[0].byteLength, 17);
    EXPECT_EQ(feature[1].reportId, 4);
    EXPECT_EQ(feature[1].byteLength, 3);

    const auto unit = MustParse(descriptors::kVendor64);
    EXPECT_FALSE(unit.usesReportIds);
    ASSERT_EQ(unit.layouts[0].reports.size(), 1u);
    EXPECT_EQ(unit.layouts[0].reports[0].reportId, 0);
}

TEST(ParseReportDescriptor, KeyboardButtonCapsAndPadding) {
    const auto keyboard = MustParse(descriptors::kBootKeyboard);
    const auto& input = keyboard.layouts[0];
    // The reserved byte is padding: it moves the key slots to bit 16 but has no caps.
    ASSERT_EQ(input.fields.size(), 2u);
    EXPECT_EQ(input.fields[1].bitOffset, 16u);
    ASSERT_EQ(input.buttonCaps.size(), 2u);

    const HidButtonCaps& modifiers = input.buttonCaps[0].caps;
    EXPECT_EQ(modifiers.UsagePage, 0x07);
    EXPECT_TRUE(modifiers.IsRange);
    EXPECT_EQ(modifiers.Range.UsageMin, 0xE0);
    EXPECT_EQ(modifiers.Range.UsageMax, 0xE7);
    EXPECT_EQ(modifiers.Range.DataIndexMin, 0);
    EXPECT_EQ(modifiers.Range.DataIndexMax, 7);
    EXPECT_EQ(modifiers.BitField, 0x02);
    EXPECT_EQ(modifiers.ReportCount, 8);
    EXPECT_TRUE(modifiers.IsAbsolute);

    const HidButtonCaps& keys = input.buttonCaps[1].caps;
    EXPECT_EQ(keys.Range.UsageMin, 0x00);
    EXPECT_EQ(keys.Range.UsageMax, 0x65);
    EXPECT_EQ(keys.Range.DataIndexMin, 8);
    EXPECT_EQ(keys.Range.DataIndexMax, 109);
    EXPECT_EQ(keys.BitField, 0x00);  // array
    EXPECT_EQ(keys.ReportCount, 6);
    EXPECT_TRUE(input.fields[1].isArray);
    EXPECT_EQ(input.fields[1].usageCount, 102u);
}

TEST(ParseReportDescriptor, MouseValueCapsAndLinkCollections) {
    const auto mouse = MustParse(descriptors::kBootMouse);
    ASSERT_EQ(mouse.layouts[0].valueCaps.size(), 2u);
    const HidValueCaps& x = mouse.layouts[0].valueCaps[0].caps;
    const HidValueCaps& y = mouse.layouts[0].valueCaps[1].caps;
    EXPECT_FALSE(x.IsRange);
    EXPECT_EQ(x.NotRange.Usage, 0x30);
    EXPECT_EQ(y.NotRange.Usage, 0x31);
    EXPECT_EQ(x.NotRange.DataIndex, 3);
    EXPECT_EQ(y.NotRange.DataIndex, 4);
    EXPECT_EQ(x.BitSize, 8);
    EXPECT_EQ(x.ReportCount, 1);
    EXPECT_EQ(x.LogicalMin, -127);
    EXPECT_EQ(x.LogicalMax, 127);
    EXPECT_FALSE(x.IsAbsolute);
    EXPECT_EQ(x.LinkCollection, 1);
    EXPECT_EQ(x.LinkUsage, 0x01);
    EXPECT_EQ(x.LinkUsagePage, 0x01);
    // Y sits one element after X.
    EXPECT_EQ(mouse.layouts[0].valueCaps[1].first, 1u);

    const auto& nodes = mouse.linkCollectionNodes;
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].LinkUsage, 0x02);
    EXPECT_EQ(nodes[0].CollectionType, 1u);  // application
    EXPECT_EQ(nodes[0].NumberOfChildren, 1);
    EXPECT_EQ(nodes[0].FirstChild, 1);
    EXPECT_EQ(nodes[1].LinkUsage, 0x01);
    EXPECT_EQ(nodes[1].CollectionType, 0u);  // physical
    EXPECT_EQ(nodes[1].Parent, 0);
}

TEST(ParseReportDescriptor, ValueArraysPushPopAndConstantsWithUsages) {
    const auto unit = MustParse(descriptors::kVendor64);
    const HidValueCaps& in = unit.layouts[0].valueCaps[0].caps;
    EXPECT_EQ(in.UsagePage, 0xFF00);
    EXPECT_EQ(in.NotRange.Usage, 0x02);
    EXPECT_EQ(in.ReportCount, 64);
    EXPECT_EQ(in.BitSize, 8);
    EXPECT_EQ(in.LogicalMax, 255);

    const auto pad = MustParse(descriptors::kGamePadWithReportIds);
    const auto& values = pad.layouts[0].valueCaps;
    ASSERT_EQ(values.size(), 3u);
    const HidValueCaps& hat = values[2].caps;
    EXPECT_TRUE(hat.HasNull);
    EXPECT_EQ(hat.PhysicalMax, 315);
    EXPECT_EQ(hat.Units, 0x14u);
    EXPECT_EQ(hat.ReportID, 1);
    // Pop restored the globals from before the hat switch.
    const HidValueCaps& rumble = pad.layouts[1].valueCaps[0].caps;
    EXPECT_EQ(rumble.PhysicalMax, 0);
    EXPECT_EQ(rumble.Units, 0u);
    EXPECT_EQ(rumble.ReportID, 2);
    const HidValueCaps& version = pad.layouts[2].valueCaps[1].caps;
    EXPECT_EQ(version.BitField, 0x03);  // constant
    EXPECT_EQ(version.LogicalMax, 65535);
    EXPECT_EQ(version.ReportID, 4);
}

TEST(ParseReportDescriptor, OneByteLogicalMaximumIsSigned) {
    // clang-format off
    const std::uint8_t bytes[] = {
        0x06, 0x00, 0xFF,  // Usage Page (Vendor Defined 0xFF00)
        0x09, 0x01,        // Usage (0x01)
        0xA1, 0x01,        // Collection (Application)
        0x09, 0x02,        //   Usage (0x02)
        0x15, 0x00,        //   Logical Minimum (0)
        0x25, 0xFF,        //   Logical Maximum (0xFF in one byte: -1)
        0x75, 0x08,        //   Report Size (8)
        0x95, 0x01,        //   Report Count (1)
        0x81, 0x02,        //   Input (Data, Variable, Absolute)
        0xC0,              // End Collection
    };
    // clang-format on
    EXPECT_EQ(MustParse(bytes).layouts[0].valueCaps[0].caps.LogicalMax, -1);
}

TEST(ParseReportDescriptor, ExtendedUsagesDelimitersAndRepeatedUsage) {
    // clang-format off
    const std::uint8_t bytes[] = {
        0x05, 0x01,                    // Usage Page (Generic Desktop)
        0x09, 0x04,                    // Usage (Joystick)
        0xA1, 0x01,                    // Collection (Application)
        0x0B, 0x01, 0x00, 0x09, 0x00,  //   Usage (Button 1, extended)
        0xA9, 0x01,                    //   Delimiter (open)
        0x09, 0x32,                    //     Usage (Z)
        0x09, 0x35,                    //     Usage (Rz)
        0xA9, 0x00,                    //   Delimiter (close)
        0x09, 0x36,                    //   Usage (Slider)
        0x15, 0x00,                    //   Logical Minimum (0)
        0x26, 0xFF, 0x00,              //   Logical Maximum (255)
        0x75, 0x08,                    //   Report Size (8)
        0x95, 0x05,                    //   Report Count (5)
        0x81, 0x02,                    //   Input (Data, Variable, Absolute)
        0xC0,                          // End Collection
    };
    // clang-format on
    const auto parsed = MustParse(bytes);
    const auto& values = parsed.layouts[0].valueCaps;
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0].caps.UsagePage, 0x09);  // from the usage itself
    EXPECT_EQ(values[0].caps.NotRange.Usage, 0x01);
    // Z and Rz name the same element and data index; all but the last are aliases.
    EXPECT_TRUE(values[1].caps.IsAlias);
    EXPECT_FALSE(values[2].caps.IsAlias);
    EXPECT_EQ(values[1].first, 1u);
    EXPECT_EQ(values[2].first, 1u);
    EXPECT_EQ(values[1].caps.NotRange.DataIndex, values[2].caps.NotRange.DataIndex);
    // The last usage takes the remaining three elements.
    EXPECT_EQ(values[3].caps.NotRange.Usage, 0x36);
    EXPECT_EQ(values[3].caps.ReportCount, 3);
    EXPECT_EQ(parsed.caps.NumberInputDataIndices, 3);
    EXPECT_EQ(parsed.caps.NumberInputValueCaps, 4);
}

TEST(ParseReportDescriptor, ToleratesLongItemsReservedItemsAndTrailingZeros) {
    std::vector<std::uint8_t> bytes(std::begin(descriptors::kVendor64),
                                    std::end(descriptors::kVendor64));
    const std::uint8_t longItem[] = {0xFE, 0x02, 0xF0, 0xAA, 0xBB};  // 2 data bytes, tag 0xF0
    const std::uint8_t reservedGlobal[] = {0xC5, 0x01};              // global tag 0xC, 1 byte
    bytes.insert(bytes.begin() + 7, std::begin(longItem), std::end(longItem));
    bytes.insert(bytes.begin() + 7, std::begin(reservedGlobal), std::end(reservedGlobal));
    bytes.push_back(0x00);
    bytes.push_back(0x00);
    const HidReportCaps caps = MustParse(bytes).caps;
    EXPECT_EQ(caps.InputReportByteLength, 65);
    EXPECT_EQ(caps.OutputReportByteLength, 65);
    EXPECT_EQ(caps.NumberInputValueCaps, 1);
}

TEST(ParseReportDescriptor, NullErrorPointerIsAllowed) {
    const std::uint8_t bytes[] = {0xC0};
    EXPECT_FALSE(ParseReportDescriptor(Bytes(bytes), nullptr).has_value());
}

}  // namespace
