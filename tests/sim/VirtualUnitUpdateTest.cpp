// A whole update of a virtual unit over the bus, by a small scripted host
// that speaks the unit's bytes over plain sockets, with the firmware the
// updater carries.
#include "images/DspImageBuilder.h"
#include "images/ImageBuffer.h"
#include "images/McuImageDecoder.h"
#include "sim/BusTestSupport.h"
#include "sim/UnitScenarios.h"
#include "sim/VirtualUnit.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>

using namespace std::chrono_literals;
using simtest::HostConnection;
using simtest::WaitFor;

namespace {

using Bytes = std::vector<std::uint8_t>;

// One decoded run-mode reply: the command code byte, and the bytes between it and the closing 10
// 03.
struct Frame {
    std::uint8_t code = 0;
    Bytes payload;
};

// Reads four bytes from offset at as a little-endian word, with no bounds check, so the caller
// must keep at + 3 inside b. Example: bytes 01 02 00 00 give 0x0201.
std::uint32_t Le32(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Writes v low byte first into b[at..at+3]; b must already hold at least at + 4 bytes.
void PutLe32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The host side: finds the unit on the bus, opens it, and talks to it the
// way the updater does. Every failure is a test failure with context.
class ScriptedHost {
  public:
    // bus is the virtual bus directory; the unit's device file and socket are found under it.
    explicit ScriptedHost(std::string bus) : bus_(std::move(bus)) {}

    // Waits for the unit to show up with this product ID under an instance
    // other than the last one seen, then opens it.
    void OpenUnit(std::uint16_t product) {
        // The unit publishes its identity as key/value fields in this file, and each new
        // appearance on the bus carries a new instance value.
        const std::string dev = bus_ + "/kestra.dev";
        std::map<std::string, std::string> fields;
        // Only the run-mode ID maps to itself; any other product value is looked for as "0x0904",
        // the ID the unit has in its boot loader.
        const std::string wanted = product == 0x0821 ? "0x0821" : "0x0904";
        ASSERT_TRUE(WaitFor([&] {
            fields = simtest::ReadDeviceFile(dev);
            // Requiring an instance different from the last one opened makes the wait pass only on
            // a fresh appearance, so reopening after a mode switch cannot match the entry that was
            // already seen.
            return fields["product"] == wanted && fields["instance"] != instance_;
        })) << "no unit with product "
            << wanted;
        EXPECT_EQ(fields["vendor"], "0x0168");
        // The descriptor is compared as the exact hex text the unit publishes.
        EXPECT_EQ(fields["report_descriptor"],
                  "0600ff0901a101150026ff00750895400902810295400903910"
                  "2c0");
        // Remembered so the next OpenUnit waits for a later appearance.
        instance_ = fields["instance"];
        ASSERT_TRUE(link_.Connect(bus_ + "/kestra.sock"));
    }

    // The unit has left the bus: this connection is dead.
    void ExpectUnitGone() {
        bool closed = false;
        // Drains and discards any pending reports until Read says the peer closed, for at most
        // 10000 reads of up to 5 s each.
        for (int i = 0; i < 10000 && !closed; ++i) link_.Read(5s, &closed);
        EXPECT_TRUE(closed);
        link_.Close();
    }

    // One output report as written to a hidraw node: report ID 0, then 64 bytes.
    void Write(const Bytes& bytes) {
        // Byte 0 stays 0 as the report ID. Longer input is cut to 64 bytes and shorter input is
        // zero-padded; for example, a 9-byte frame is followed by 55 zeros.
        Bytes report(65, 0);
        std::copy(bytes.begin(), bytes.begin() + std::min<std::ptrdiff_t>(64, bytes.size()),
                  report.begin() + 1);
        ASSERT_TRUE(link_.Write(report));
    }

    void SendFrame(std::uint8_t code, const Bytes& payload = {}) {
        // Layout: 10 02, addresses 00 01, a length that counts the code byte, the code, the
        // payload, 10 03, then the XOR of every byte before it. Example: code 0x10 with no payload
        // gives 10 02 00 01 01 10 10 03, and the XOR of those bytes is 0x11.
        Bytes f = {0x10, 0x02, 0x00, 0x01, static_cast<std::uint8_t>(payload.size() + 1), code};
        for (auto b : payload) f.push_back(b);
        f.push_back(0x10);
        f.push_back(0x03);
        std::uint8_t x = 0;
        for (auto b : f) x ^= b;
        f.push_back(x);
        Write(f);
    }

    // Checks that the reply carries the swapped addresses 10 02 01 00, the 10 03 trailer and a
    // matching XOR. On a missing or malformed report it records a failure and returns a Frame with
    // code 0 and an empty payload.
    Frame ReadFrame() {
        Frame frame;
        const auto report = link_.Read(5s);
        EXPECT_TRUE(report.has_value()) << "no reply";
        if (!report || report->size() != 64) {
            ADD_FAILURE() << "a run-mode reply is one 64-byte report";
            return frame;
        }
        const Bytes& r = *report;
        const std::size_t len = r[4];
        EXPECT_TRUE(r[0] == 0x10 && r[1] == 0x02 && r[2] == 0x01 && r[3] == 0x00);
        // len counts the code byte, so a frame takes 5 header bytes + len + 2 trailer bytes + 1
        // XOR byte = len + 8. A len of 56 is the most that fits in 64 bytes.
        if (len == 0 || len + 8 > 64) {
            ADD_FAILURE() << "length byte " << len;
            return frame;
        }
        EXPECT_TRUE(r[len + 5] == 0x10 && r[len + 6] == 0x03);
        std::uint8_t x = 0;
        // The XOR covers bytes 0..len+6, which is everything up to and including the 10 03
        // trailer.
        for (std::size_t i = 0; i < len + 7; ++i) x ^= r[i];
        EXPECT_EQ(x, r[len + 7]);
        frame.code = r[5];
        // The payload is bytes 6..len+4: len - 1 bytes, because the code byte takes one of len.
        frame.payload.assign(r.begin() + 6, r.begin() + 5 + static_cast<std::ptrdiff_t>(len));
        return frame;
    }

    // A reply that could not be read comes back with code 0, so it also fails the code comparison.
    Frame Ask(std::uint8_t code, const Bytes& payload = {}) {
        SendFrame(code, payload);
        Frame reply = ReadFrame();
        EXPECT_EQ(reply.code, code);
        return reply;
    }

    // Sends the first 64 bytes of a 70-byte step block and returns the
    // boot loader's reply to it. Reports before it may only repeat the
    // previous reply (the boot loader streams its latest reply).
    Bytes Step(const Bytes& block70) {
        // The echo checked below sums all 70 bytes while only 64 are sent. Every block this test
        // builds leaves bytes 64..69 at zero, so both sums agree.
        Write(Bytes(block70.begin(), block70.begin() + 64));
        std::uint32_t sum = 0;
        for (auto b : block70) sum += b;
        const std::uint32_t sequence = Le32(block70, 4);
        for (;;) {
            const auto report = link_.Read(5s);
            if (!report) {
                ADD_FAILURE() << "no reply to step " << int{block70[0]};
                return Bytes(64, 0);
            }
            EXPECT_EQ(report->size(), 64u);
            if (report->size() != 64) return Bytes(64, 0);
            // A reply belongs to this step when word 0 echoes the block's byte sum and word 1 is
            // the sequence plus one. Example: a Connect block holding only 0x80 and sequence 1
            // sums to 0x81, so its reply starts 81 00 00 00 02 00 00 00.
            if (Le32(*report, 0) == sum && Le32(*report, 4) == sequence + 1) {
                // Kept so the next step can recognise this reply when it is streamed again.
                previous_ = *report;
                return *report;
            }
            // Any other report must repeat the last accepted reply exactly. previous_ is empty
            // before the first step, so on that step any stray report is a failure.
            if (*report != previous_) {
                ADD_FAILURE() << "step " << int{block70[0]} << " sequence " << sequence
                              << ": a reply that is neither this step's nor the last";
                return Bytes(64, 0);
            }
        }
    }

  private:
    const std::string bus_;
    std::string instance_;
    HostConnection link_;
    // The reply Step last accepted; it is empty until the first step.
    Bytes previous_;
};

// Chooses the image from the description text. For 21 characters or fewer, atol reads the eight
// characters from index 12 (leading blanks skipped, stopping at the first non-digit) and image B
// needs a number above the threshold. With 12 or fewer characters that part is empty, giving 0 and
// image A. Longer texts choose image B when character 12 is 'P'.
bool ChooseImageB(const std::string& s) {
    if (s.size() <= 21) {
        const std::string date = s.size() > 12 ? s.substr(12, 8) : std::string();
        return std::atol(date.c_str()) > 20210225;
    }
    return s[12] == 'P';
}

// Byte 0 selects a row k; k must be at most 31 so that the 8 bytes at 16k + 5 stay inside 516
// (16·31 + 12 = 508). Each taken byte is XORed with byte 2, and byte i of the word, least
// significant first, is s[i] ^ s[4 + i].
std::uint32_t HostScrambleWord(const std::array<std::uint8_t, 516>& p) {
    const std::size_t k = p[0];
    EXPECT_LE(k, 31u);
    std::uint8_t s[8];
    for (std::size_t i = 0; i < 8; ++i) s[i] = p[16 * k + 5 + i] ^ p[2];
    std::uint32_t w = 0;
    for (std::size_t i = 0; i < 4; ++i) w |= static_cast<std::uint32_t>(s[i] ^ s[4 + i]) << (8 * i);
    return w;
}

// One parameter set: the scenario name handed to ApplyScenario and the image the unit's
// description is expected to select. operator<< names the case in gtest output.
struct UpdateCase {
    const char* scenario;
    bool expectImageB;
    friend std::ostream& operator<<(std::ostream& out, const UpdateCase& c) {
        return out << c.scenario;
    }
};

class VirtualUnitUpdate : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(VirtualUnitUpdate, WholeUpdateOverTheBus) {
    TempDir dir;
    const std::string bus = dir.Path() + "/bus";
    UnitOptions options;
    std::string error;
    ASSERT_TRUE(ApplyScenario(GetParam().scenario, &options, &error)) << error;
    options.timing = FastTiming();
    // After the update the unit reports this description, and the final checks compare against it.
    options.descriptionAfterUpdate = descriptions::kImageB;
    VirtualUnit unit(options);
    ASSERT_TRUE(unit.Attach(bus, &error)) << error;
    ScriptedHost host(bus);

    // Identity and description, in run mode.
    ASSERT_NO_FATAL_FAILURE(host.OpenUnit(0x0821));
    // The unit type arrives as the one payload byte of the 0x10 reply; the refusal tests treat
    // 0x14 as an invalid type.
    EXPECT_EQ(host.Ask(0x10).payload, Bytes{0x13});
    const Bytes text = host.Ask(0x52).payload;
    const bool useImageB = ChooseImageB(std::string(text.begin(), text.end()));
    EXPECT_EQ(useImageB, GetParam().expectImageB);

    // Into the boot loader: 0x10, then 0x08, which has no reply.
    host.Ask(0x10);
    // 0x08 sends the unit into its boot loader. It has no reply; the unit leaves the bus, and the
    // only sign is the closed connection.
    host.SendFrame(0x08);
    host.ExpectUnitGone();
    ASSERT_NO_FATAL_FAILURE(host.OpenUnit(0x0904));

    // The image buffer is put on the heap because kImageBufferBytes is large.
    auto image = std::make_unique<std::array<std::uint8_t, kImageBufferBytes>>();
    std::int32_t imageLength = 0;
    ASSERT_TRUE(DecodeMcuImage(useImageB, 0x11000, *image, imageLength, nullptr));

    // The boot steps, with the sequence numbers as the updater keeps them.
    std::uint32_t sequence = 1;
    // Each step block is 70 zero bytes with the command in byte 0 and only the sequence's low byte
    // in byte 4. From Start Program on, blocks write the full sequence word with PutLe32.
    auto block = [](std::uint8_t command, std::uint32_t seq) {
        Bytes b(70, 0);
        b[0] = command;
        b[4] = static_cast<std::uint8_t>(seq);
        return b;
    };
    Bytes reply = host.Step(block(0x80, sequence));  // Connect
    // The next block carries the low byte of the sequence the boot loader returned.
    sequence = reply[4];
    Bytes sync = block(0x81, sequence);
    // Sync also puts the sequence in byte 8, and the boot loader echoes that byte back in the same
    // place.
    sync[8] = static_cast<std::uint8_t>(sequence);
    reply = host.Step(sync);
    EXPECT_EQ(reply[8], sync[8]);
    sequence = reply[4];
    reply = host.Step(block(0x82, sequence));  // firmware version
    EXPECT_EQ(reply[8], options.bootFirmwareVersion);
    sequence = reply[4];
    reply = host.Step(block(0x83, sequence));  // device id
    EXPECT_EQ(Le32(reply, 8), options.deviceId);
    sequence = reply[4];
    reply = host.Step(block(0x84, sequence));  // config words
    EXPECT_EQ(Le32(reply, 8), options.configWord1);
    EXPECT_EQ(Le32(reply, 12), options.configWord2);
    // The sequence restarts at 1 for Sync Program, regardless of where the earlier steps left it.
    sequence = 1;
    sync = block(0x81, 1);  // Sync Program
    sync[8] = 1;
    reply = host.Step(sync);
    sequence = reply[4];

    Bytes start = block(0x85, 0);
    // Start Program carries sequence + 1 as a full word, the image length in bytes 12..15 and the
    // first 48 image bytes in bytes 16..63.
    PutLe32(start, 4, ++sequence);
    PutLe32(start, 12, static_cast<std::uint32_t>(imageLength));
    std::copy(image->begin(), image->begin() + 48, start.begin() + 16);
    reply = host.Step(start);
    sequence = reply[4];
    std::int32_t offset = 48;
    std::size_t dataBlocks = 0;
    // Each data block carries up to 56 image bytes in bytes 8..63, and at least one block is sent
    // even for an empty image. Example: 58824 bytes, less 48, leave 58776, which is 1049 full
    // blocks plus 32 bytes, so 1050 blocks.
    while (offset < imageLength || dataBlocks == 0) {
        Bytes data = block(0x00, 0);
        PutLe32(data, 4, ++sequence);
        const std::int32_t count = std::min<std::int32_t>(56, imageLength - offset);
        std::copy(image->begin() + offset, image->begin() + offset + count, data.begin() + 8);
        offset += count;
        reply = host.Step(data);
        // From here on the full 32-bit sequence from the reply is used, not just its low byte.
        sequence = Le32(reply, 4);
        ++dataBlocks;
        // Stops at the first failure so a broken exchange does not run through a thousand more
        // blocks.
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_EQ(dataBlocks, useImageB ? 1050u : 1042u);
    Bytes reset = block(0x86, 0);
    PutLe32(reset, 4, ++sequence);
    // MCU Reset gets no reply because the unit leaves the bus, so it is written directly instead
    // of through Step.
    host.Write(Bytes(reset.begin(), reset.begin() + 64));
    host.ExpectUnitGone();

    UnitState state = unit.State();
    EXPECT_TRUE(state.mcuComplete);
    EXPECT_TRUE(std::equal(state.mcuImage.begin(), state.mcuImage.end(), image->begin()));
    EXPECT_EQ(state.mcuImage.size(), static_cast<std::size_t>(imageLength));

    // Back in run mode with the new firmware: the parameter read.
    ASSERT_NO_FATAL_FAILURE(host.OpenUnit(0x0821));
    const Bytes after = host.Ask(0x52).payload;
    EXPECT_EQ(std::string(after.begin(), after.end()), descriptions::kImageB);
    host.Ask(0x10);
    std::array<std::uint8_t, 516> parameters{};
    // Rows 0..9 carry 50 block bytes each and row 10 carries 16, which fills all 516 bytes; each
    // reply's first byte echoes the row number.
    for (std::uint8_t row = 0; row <= 10; ++row) {
        const Bytes p = host.Ask(0xA8, {row}).payload;
        ASSERT_EQ(p.size(), row < 10 ? 51u : 17u);
        EXPECT_EQ(p[0], row);
        std::copy(p.begin() + 1, p.end(), parameters.begin() + 50 * row);
        // After row 0, and before row 1 is asked for, the host sends 0x1A with 01 00 01 00; the
        // window test expects the same order.
        if (row == 0) host.Ask(0x1A, {1, 0, 1, 0});
    }
    const std::uint32_t word = HostScrambleWord(parameters);
    EXPECT_NE(word, 0u);

    // All DSP blocks, scrambled.
    std::int32_t dspLength = 0;
    // The DSP image is built into the same buffer, replacing the MCU image, and the checks below
    // compare the unit against this buffer.
    BuildDspImage(useImageB, *image, dspLength);
    const std::int32_t last = DspLastBlockIndex(dspLength);
    for (std::int32_t k = 0; k <= last; ++k) {
        // Each 0x53 payload is the block index as two big-endian bytes, then 32 image bytes, byte
        // i XORed with byte i % 4 of the scramble word, least significant first.
        Bytes payload = {static_cast<std::uint8_t>(k >> 8), static_cast<std::uint8_t>(k)};
        for (std::size_t i = 0; i < 32; ++i) {
            payload.push_back((*image)[32 * static_cast<std::size_t>(k) + i] ^
                              static_cast<std::uint8_t>(word >> (8 * (i % 4))));
        }
        host.Ask(0x53, payload);
        if (::testing::Test::HasFailure()) return;
    }
    host.Ask(0x12);
    host.Ask(0x04);

    state = unit.State();
    EXPECT_EQ(state.scrambleWord, word);
    EXPECT_TRUE(state.dspCheck.Ok());
    ASSERT_EQ(state.dspImage.size(), static_cast<std::size_t>(dspLength));
    EXPECT_TRUE(std::equal(state.dspImage.begin(), state.dspImage.end(), image->begin()));
    EXPECT_TRUE(state.runsUpdatedFirmware);
    EXPECT_EQ(state.description, descriptions::kImageB);

    unit.Detach();
    // Detaching the unit must leave the bus directory empty.
    EXPECT_TRUE(simtest::ListDir(bus).empty());
}

// Case names are built from expectImageB alone, so the two cases must differ in it to have
// distinct names.
INSTANTIATE_TEST_SUITE_P(Images, VirtualUnitUpdate,
                         ::testing::Values(UpdateCase{"healthy", true},
                                           UpdateCase{"image-a", false}),
                         [](const auto& param) {
                             return std::string(param.param.expectImageB ? "ImageB" : "ImageA");
                         });

}  // namespace
