/*
 * Checks MCU image HEX lines in two stages for each line. ParseRecord checks a record's own form:
 * the colon, the length, the digits, the byte count and the checksum. PositionRule then checks
 * that it is the kind of record, with the address, that the layout expects at its index.
 * CheckMcuHexLines runs both stages over every line, adds a line-count problem, and reports only
 * the first of each run of misplaced records.
 */
#include "images/McuHexRules.h"

#include <cstdint>
#include <cstdio>
#include <optional>

namespace {

// The shortest record, with no data, has 11 characters, as in ":00000001FF".
constexpr std::size_t kRecordOverheadChars = 11;  // ':' count(2) address(4) type(2) checksum(2)
constexpr std::uint8_t kData = 0x00;
constexpr std::uint8_t kEndOfFile = 0x01;
constexpr std::uint8_t kExtendedLinear = 0x04;
constexpr std::uint8_t kStartLinear = 0x05;

struct Record {
    std::uint8_t count = 0;
    std::uint16_t address = 0;
    std::uint8_t type = 0;
    std::vector<std::uint8_t> data;
};

// Pads to the given width with upper-case digits: Hex(10, 2) gives "0x0A" and Hex(250, 4) gives
// "0x00FA".
std::string Hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// Lower-case letters count as digits only in Either mode; otherwise they give -1 like any other
// character.
int DigitValue(char c, HexDigitCase digits) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (digits == HexDigitCase::Either && c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Parses one line as a well-formed record; on failure says which rule it breaks.
std::optional<Record> ParseRecord(const std::string& line, HexDigitCase digits,
                                  std::string& broken) {
    // Covers both an empty line and a line that does not begin with a colon.
    if (line.empty() || line.front() != ':') {
        broken = "a record must begin with ':'";
        return std::nullopt;
    }
    // Length is checked before the digits, so an over-long line reports its length and not a bad
    // column.
    if (line.size() > kMcuMaxLineChars) {
        broken = "a record may have at most " + std::to_string(kMcuMaxLineChars) +
                 " characters (16 data bytes); this one has " + std::to_string(line.size());
        return std::nullopt;
    }
    for (std::size_t i = 1; i < line.size(); ++i) {
        const char c = line[i];
        if (DigitValue(c, digits) >= 0) continue;
        // In Upper mode a lower-case hex letter gets its own message. Columns count from 1 with
        // the colon as column 1, so ":0a" is reported at column 3.
        if (c >= 'a' && c <= 'f') {
            broken = "hex digits must be upper case (column " + std::to_string(i + 1) + ")";
        } else {
            broken = "column " + std::to_string(i + 1) + " is not a hex digit";
        }
        return std::nullopt;
    }
    // A colon plus an even number of digits makes an odd length; at least 11 characters means at
    // least 5 bytes, so bytes[0] to bytes[3] below exist.
    if (line.size() < kRecordOverheadChars || line.size() % 2 == 0) {
        broken = "a record needs ':' and an even number of at least 10 hex digits";
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    // Starting after the colon, pairs of digits become bytes; with an odd length every digit
    // belongs to a pair.
    for (std::size_t i = 1; i + 1 < line.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(DigitValue(line[i], digits) * 16 +
                                                  DigitValue(line[i + 1], digits)));
    }
    Record record;
    record.count = bytes[0];
    record.address = static_cast<std::uint16_t>(bytes[1] << 8 | bytes[2]);
    record.type = bytes[3];
    // A record holds count, two address bytes, type, the data and the checksum, so count + 5
    // bytes: a count of 0x10 needs 21 bytes, which is 43 characters.
    if (bytes.size() != record.count + 5u) {
        broken = "byte count " + Hex(record.count, 2) + " does not match the " +
                 std::to_string(bytes.size() - 5) + " data bytes on the line";
        return std::nullopt;
    }
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) sum += bytes[i];
    // The checksum is the two's complement of the low byte of the sum of all other bytes: for
    // :00000001FF the sum is 1 and the expected value is 0xFF.
    const unsigned expected = (0x100 - (sum & 0xFF)) & 0xFF;
    if (bytes.back() != expected) {
        broken =
            "checksum " + Hex(bytes.back(), 2) + " is wrong; the record needs " + Hex(expected, 2);
        return std::nullopt;
    }
    // Data is everything after the four header bytes and before the checksum.
    record.data.assign(bytes.begin() + 4, bytes.end() - 1);
    return record;
}

std::string Describe(const Record& r) {
    return "found type " + Hex(r.type, 2) + " with " + std::to_string(r.count) + " bytes at " +
           Hex(r.address, 4);
}

// An extended linear address record carries the upper 16 address bits high byte first, so upper
// 0x0001 means data {0x00, 0x01}, with count 2 and address 0.
bool IsExtendedLinear(const Record& r, std::uint16_t upper) {
    return r.type == kExtendedLinear && r.count == 2 && r.address == 0 &&
           r.data == std::vector<std::uint8_t>{static_cast<std::uint8_t>(upper >> 8),
                                               static_cast<std::uint8_t>(upper)};
}

// The rule the record at position index (from 0) of the file must keep, or
// an empty text when it keeps it.
std::string PositionRule(std::size_t index, const Record& r, const McuImageLayout& layout) {
    // The expected file is index 0 an extended linear record for 0x0000, then indexes 1 to low as
    // data records, then at low + 1 an extended linear record for 0x0001, at low + 2 the high data
    // record, at low + 3 a start linear record, at low + 4 end of file, and nothing after that.
    const std::size_t low = layout.lowDataRecords;
    if (index == 0) {
        if (IsExtendedLinear(r, 0x0000)) return {};
        return "the first record must be an extended linear address record for 0x0000 "
               "(:020000040000FA); " +
               Describe(r);
    }
    if (index <= low) {
        // Low record k sits at (k - 1) × kMcuLowRecordBytes, so index 3 must be at 2 ×
        // kMcuLowRecordBytes.
        const auto address = static_cast<unsigned>((index - 1) * kMcuLowRecordBytes);
        if (r.type == kData && r.count == kMcuLowRecordBytes && r.address == address) return {};
        return "the low region is " + std::to_string(low) +
               " data records of 16 bytes, gap-free from 0x0000; this one must be at " +
               Hex(address, 4) + "; " + Describe(r);
    }
    if (index == low + 1) {
        if (IsExtendedLinear(r, 0x0001)) return {};
        return "after the low region comes an extended linear address record for 0x0001 "
               "(:020000040001F9); " +
               Describe(r);
    }
    if (index == low + 2) {
        // Only the low 16 bits of kMcuHighRecordAddress are compared; the upper bits come from the
        // extended linear record just before.
        if (r.type == kData && r.count == kMcuHighRecordBytes &&
            r.address == (kMcuHighRecordAddress & 0xFFFF)) {
            return {};
        }
        return "then comes one 8-byte data record at 0x0DF8 (absolute 0x10DF8); " + Describe(r);
    }
    if (index == low + 3) {
        // Only the type and the count of 4 are checked; the start address itself may be any value.
        if (r.type == kStartLinear && r.count == 4) return {};
        return "then comes a start linear address record (type 0x05, 4 bytes); " + Describe(r);
    }
    if (index == low + 4) {
        // The record parsed with a valid checksum, so this is the line
        // :00000001FF (in either case where lower case is allowed).
        if (r.type == kEndOfFile && r.count == 0 && r.address == 0) return {};
        return std::string("the last record must be the end-of-file record ") + kMcuEndOfFileLine +
               "; " + Describe(r);
    }
    // Reached for every index past low + 4.
    return "no line may follow the end-of-file record";
}

}  // namespace

std::vector<FirmwareProblem> CheckMcuHexLines(const std::vector<std::string>& lines,
                                              const McuImageLayout& layout, HexDigitCase digits) {
    std::vector<FirmwareProblem> problems;
    if (lines.size() != layout.lineCount) {
        problems.push_back({0, "the file has " + std::to_string(lines.size()) +
                                   " lines; this image needs exactly " +
                                   std::to_string(layout.lineCount) + " (one record a line)"});
    }
    // A missing or extra record shifts every later one; only the first line of
    // such a run is reported, the line to look at.
    bool previousOutOfPlace = false;
    // A line that fails to parse is reported and skips the update of previousOutOfPlace, so a run
    // of misplaced records carries on across it.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string broken;
        const std::optional<Record> record = ParseRecord(lines[i], digits, broken);
        if (!record) {
            problems.push_back({i + 1, broken});
            continue;
        }
        broken = PositionRule(i, *record, layout);
        // With one data record missing, every later record is misplaced; only the first of them is
        // reported. A record in its right place clears the flag, so a later run is reported again.
        if (!broken.empty() && !previousOutOfPlace) problems.push_back({i + 1, broken});
        previousOutOfPlace = !broken.empty();
    }
    return problems;
}
