/*
 * Parses a HID report descriptor into link-collection nodes, per-kind field layouts, button and
 * value caps records and report lengths, or into an error message that names a byte offset.
 * DescriptorParser reads one item at a time in ReadItem, and ParseItems dispatches each item by
 * its type. Global items update global_, which Push and Pop save and restore; local items gather
 * usages into local_; main items turn both into collections or fields. Each main item that
 * succeeds clears the local state, so usages serve only the next main item. Finish runs after the
 * last item to reject open collections or delimiter sets and to derive the byte lengths and counts
 * in caps.
 */
#include "hid/ReportDescriptor.h"

#include <algorithm>
#include <cstdio>
#include <type_traits>
#include <utility>

namespace {

// Limits that keep every figure inside the 16-bit fields of the caps records
// and the parser's own memory bounded, whatever the device sends.
constexpr std::size_t kMaxGlobalStackDepth = 16;
constexpr std::size_t kMaxCollectionDepth = 32;
// Variable fields may be up to 256 bits per element; an array element is capped at 32 bits.
constexpr std::uint32_t kMaxReportSizeBits = 256;
constexpr std::uint32_t kMaxArrayReportSizeBits = 32;  // an array element is an index
constexpr std::uint32_t kMaxReportCount = 0xFFFF;
constexpr std::uint64_t kMaxReportBytes = 0xFFFF;  // with the report-ID byte
constexpr std::uint32_t kMaxDataIndices = 0xFFFF;  // the count is 16 bits
constexpr std::size_t kMaxCapsPerList = 0xFFFF;
constexpr std::size_t kMaxLinkCollectionNodes = 0xFFFF;

// A long item is this prefix, a data-size byte, a tag byte, then that many data bytes.
constexpr std::uint8_t kLongItemPrefix = 0xFE;

// Bits 2 and 3 of a short item's prefix; the tag is bits 4 to 7 and the size code is bits 0 and 1.
enum ItemType : std::uint8_t { kMain = 0, kGlobal = 1, kLocal = 2, kReservedType = 3 };

enum MainTag : std::uint8_t {
    kInput = 0x8,
    kOutput = 0x9,
    kCollection = 0xA,
    kFeature = 0xB,
    kEndCollection = 0xC,
};

enum GlobalTag : std::uint8_t {
    kUsagePage = 0x0,
    kLogicalMinimum = 0x1,
    kLogicalMaximum = 0x2,
    kPhysicalMinimum = 0x3,
    kPhysicalMaximum = 0x4,
    kUnitExponent = 0x5,
    kUnit = 0x6,
    kReportSize = 0x7,
    kReportId = 0x8,
    kReportCount = 0x9,
    kPush = 0xA,
    kPop = 0xB,
};

enum LocalTag : std::uint8_t {
    kUsage = 0x0,
    kUsageMinimum = 0x1,
    kUsageMaximum = 0x2,
    kDesignatorIndex = 0x3,
    kDesignatorMinimum = 0x4,
    kDesignatorMaximum = 0x5,
    kStringIndex = 0x7,
    kStringMinimum = 0x8,
    kStringMaximum = 0x9,
    kDelimiter = 0xA,
};

// Data bits of Input, Output and Feature items.
constexpr std::uint32_t kMainVariable = 0x02;
constexpr std::uint32_t kMainRelative = 0x04;
constexpr std::uint32_t kMainNullState = 0x40;

// One decoded short item; offset is the position of its prefix byte and is used only in error
// messages.
struct Item {
    std::size_t offset = 0;
    std::uint8_t type = 0;
    std::uint8_t tag = 0;
    std::uint8_t size = 0;  // data bytes: 0, 1, 2 or 4
    std::uint32_t udata = 0;
    std::int32_t sdata = 0;  // sign-extended from the item's own size
};

// Global values in force. AddField copies them into each field, and Push and Pop save and restore
// the whole struct. reportId stays 0 until a Report ID item is seen, and 0 then stands for
// unnumbered reports.
struct GlobalState {
    std::uint16_t usagePage = 0;
    std::int32_t logicalMin = 0;
    std::int32_t logicalMax = 0;
    std::int32_t physicalMin = 0;
    std::int32_t physicalMax = 0;
    std::uint32_t unitExponent = 0;
    std::uint32_t unit = 0;
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint8_t reportId = 0;
};

// A usage or range on one page; Count spans it inclusively, e.g. min 0x01 and max 0x08 give 8.
struct Usage {
    std::uint16_t page = 0;
    std::uint16_t min = 0;
    std::uint16_t max = 0;  // == min for a single usage
    bool isRange = false;
    std::uint32_t Count() const { return std::uint32_t{max} - min + 1; }
};

// One place in the item's usage list. Only a delimiter set gives it more than
// one usage: the alternatives name the same control.
struct UsageSlot {
    std::vector<Usage> alternatives;
};

// Local items collected since the last main item. pendingOffset is the byte of whichever half of a
// Usage Minimum/Maximum pair came first, so an error can point at it. The string and designator
// fields stay empty until their items appear.
struct LocalState {
    std::vector<UsageSlot> slots;
    std::optional<Usage> pendingMin;  // Usage Minimum waiting for its Usage Maximum
    std::optional<Usage> pendingMax;
    std::size_t pendingOffset = 0;
    bool inDelimiter = false;
    std::optional<std::uint16_t> stringIndex, stringMin, stringMax;
    std::optional<std::uint16_t> designatorIndex, designatorMin, designatorMax;
};

// Index 0, 1 and 2 follow the same order as layouts, reportBits_ and the caps counts; used for
// error messages.
const char* KindName(std::size_t kind) {
    static const char* const kNames[kHidReportTypeCount] = {"input", "output", "feature"};
    return kNames[kind];
}

class DescriptorParser {
  public:
    explicit DescriptorParser(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // ParseItems stops at the first failing item, and Finish runs only when every item parsed.
    // When error is null, the message is dropped. out_ is moved out, so one parser serves one
    // call.
    std::optional<ParsedReportDescriptor> Run(std::string* error) {
        if (!ParseItems() || !Finish()) {
            if (error != nullptr) *error = std::move(error_);
            return std::nullopt;
        }
        return std::move(out_);
    }

  private:
    // Returns false so a caller can write return Fail(...) and pass the failure straight up.
    bool Fail(std::size_t offset, const std::string& message) {
        error_ = "report descriptor byte " + std::to_string(offset) + ": " + message;
        return false;
    }
    // For checks made after the last item, where no byte offset applies.
    bool FailAtEnd(const std::string& message) {
        error_ = "report descriptor: " + message;
        return false;
    }

    // Reads the item at pos_. Long items carry no meaning the HID class
    // defines: a complete one is stepped over, a cut one is an error.
    enum class Next { kItem, kEnd, kError };
    Next ReadItem(Item* item) {
        // A loop, because several long items may follow one another before the next short item.
        while (pos_ < bytes_.size() && bytes_[pos_] == kLongItemPrefix) {
            // left counts the bytes after the prefix.
            const std::size_t left = bytes_.size() - pos_ - 1;
            // The size byte and the tag byte must both be present before any data.
            if (left < 2) {
                Fail(pos_, "long item header is cut off");
                return Next::kError;
            }
            const std::size_t dataSize = bytes_[pos_ + 1];
            if (left - 2 < dataSize) {
                Fail(pos_, "long item needs " + std::to_string(dataSize) + " data bytes, " +
                               std::to_string(left - 2) + " left");
                return Next::kError;
            }
            // Example: a prefix at byte 10 with data size 4 moves pos_ to 17, past the prefix,
            // size, tag and four data bytes.
            pos_ += 3 + dataSize;
        }
        if (pos_ >= bytes_.size()) return Next::kEnd;
        const std::size_t start = pos_;
        const std::uint8_t prefix = bytes_[pos_];
        const std::size_t left = bytes_.size() - pos_ - 1;
        // Size code 3 means four data bytes, so the table maps codes 0..3 to 0, 1, 2 and 4.
        static constexpr std::uint8_t kSizes[4] = {0, 1, 2, 4};
        item->offset = start;
        item->size = kSizes[prefix & 0x03];
        item->type = static_cast<std::uint8_t>((prefix >> 2) & 0x03);
        item->tag = static_cast<std::uint8_t>(prefix >> 4);
        // Example: prefix 0x26 (a global item with two data bytes) as the last byte leaves 0 bytes
        // and fails.
        if (left < item->size) {
            Fail(start, "item 0x" + Hex(prefix) + " needs " + std::to_string(item->size) +
                            " data bytes, " + std::to_string(left) + " left");
            return Next::kError;
        }
        std::uint32_t value = 0;
        // Data bytes are little-endian: byte i lands at bits 8*i.
        for (std::uint8_t i = 0; i < item->size; ++i) {
            value |= std::uint32_t{bytes_[pos_ + 1 + i]} << (8 * i);
        }
        item->udata = value;
        // Example: one byte 0xFF gives udata 255 and sdata -1; two bytes 0xFF 0x00 give 255 for
        // both.
        switch (item->size) {
            case 1:
                // The item's data is signed: sign extension is what is wanted.
                item->sdata =
                    static_cast<std::int8_t>(value);  // NOLINT(bugprone-signed-char-misuse)
                break;
            case 2:
                item->sdata = static_cast<std::int16_t>(value);
                break;
            case 4:
                item->sdata = static_cast<std::int32_t>(value);
                break;
            default:
                item->sdata = 0;
                break;
        }
        pos_ += 1 + item->size;
        return Next::kItem;
    }

    // Upper-case hex with at least two digits, used only in error text.
    static std::string Hex(std::uint32_t value) {
        char text[16];
        std::snprintf(text, sizeof text, "%02X", value);
        return text;
    }

    bool ParseItems() {
        // One Item is reused for every step; ReadItem rewrites all its fields before they are
        // read.
        Item item;
        for (;;) {
            switch (ReadItem(&item)) {
                case Next::kEnd:
                    return true;
                case Next::kError:
                    return false;
                case Next::kItem:
                    break;
            }
            bool ok = true;
            switch (item.type) {
                case kMain:
                    ok = OnMain(item);
                    break;
                case kGlobal:
                    ok = OnGlobal(item);
                    break;
                case kLocal:
                    ok = OnLocal(item);
                    break;
                default:
                    break;  // reserved item type: nothing to take from it
            }
            if (!ok) return false;
        }
    }

    // ---- global items ----------------------------------------------------

    bool OnGlobal(const Item& item) {
        // Report Size and Report Count are only range-checked when a main item uses them, so a
        // value that is replaced before the next main item is never checked.
        switch (item.tag) {
            case kUsagePage:
                // Only a 4-byte item can carry a value above 0xFFFF.
                if (item.udata > 0xFFFF) return Fail(item.offset, "Usage Page above 0xFFFF");
                global_.usagePage = static_cast<std::uint16_t>(item.udata);
                return true;
            // Minimum and maximum are signed, each by its own size: a one-byte
            // Logical Maximum of 0xFF is -1, as the HID parsing functions read it.
            case kLogicalMinimum:
                global_.logicalMin = item.sdata;
                return true;
            case kLogicalMaximum:
                global_.logicalMax = item.sdata;
                return true;
            case kPhysicalMinimum:
                global_.physicalMin = item.sdata;
                return true;
            case kPhysicalMaximum:
                global_.physicalMax = item.sdata;
                return true;
            case kUnitExponent:
                global_.unitExponent = item.udata;
                return true;
            case kUnit:
                global_.unit = item.udata;
                return true;
            case kReportSize:
                global_.reportSize = item.udata;
                return true;
            case kReportCount:
                global_.reportCount = item.udata;
                return true;
            case kReportId:
                // 0 is kept for unnumbered reports, so an explicit Report ID must be 1..255.
                if (item.udata == 0 || item.udata > 0xFF) {
                    return Fail(item.offset,
                                "Report ID " + std::to_string(item.udata) + " is not 1..255");
                }
                global_.reportId = static_cast<std::uint8_t>(item.udata);
                return true;
            case kPush:
                // Each Push copies the whole state, including usagePage and reportId, and Pop
                // brings all of it back.
                if (globalStack_.size() >= kMaxGlobalStackDepth) {
                    return Fail(item.offset,
                                "Push nested deeper than " + std::to_string(kMaxGlobalStackDepth));
                }
                globalStack_.push_back(global_);
                return true;
            case kPop:
                if (globalStack_.empty()) return Fail(item.offset, "Pop without Push");
                global_ = globalStack_.back();
                globalStack_.pop_back();
                return true;
            default:
                return true;  // reserved tag
        }
    }

    // ---- local items -----------------------------------------------------

    // A 4-byte usage carries its own page in the upper half; a shorter one
    // takes the Usage Page in force when it is read.
    Usage UsageOf(const Item& item) const {
        // Example: 4-byte data 0x00090001 gives page 0x0009 and usage 0x0001; 2-byte 0x0030 takes
        // global_.usagePage with usage 0x0030.
        Usage usage;
        if (item.size == 4) {
            usage.page = static_cast<std::uint16_t>(item.udata >> 16);
            usage.min = static_cast<std::uint16_t>(item.udata & 0xFFFF);
        } else {
            usage.page = global_.usagePage;
            usage.min = static_cast<std::uint16_t>(item.udata);
        }
        usage.max = usage.min;
        return usage;
    }

    // Inside an open Delimiter set, usages become alternatives of the empty slot that the opening
    // pushed; otherwise each usage gets its own slot.
    void AddUsage(const Usage& usage) {
        if (local_.inDelimiter && !local_.slots.empty()) {
            local_.slots.back().alternatives.push_back(usage);
        } else {
            local_.slots.push_back(UsageSlot{{usage}});
        }
    }

    // Runs once both halves are pending, in either order, and joins them into one range, e.g.
    // Minimum 0x01 and Maximum 0x08 on one page give eight usages in one slot.
    bool CompleteRange(const Item& item) {
        const Usage& min = *local_.pendingMin;
        const Usage& max = *local_.pendingMax;
        // A 4-byte half carries its own page, so the two halves can disagree.
        if (min.page != max.page) {
            return Fail(item.offset, "Usage Minimum and Usage Maximum name different pages");
        }
        if (min.min > max.min) {
            return Fail(item.offset, "Usage Minimum 0x" + Hex(min.min) + " above Usage Maximum 0x" +
                                         Hex(max.min));
        }
        Usage range = min;
        range.max = max.min;
        range.isRange = true;
        AddUsage(range);
        local_.pendingMin.reset();
        local_.pendingMax.reset();
        return true;
    }

    // A lone Usage Minimum or Maximum may not be followed by a plain Usage, a Delimiter, a main
    // item or a second item of the same half.
    bool CheckNoHalfRange(std::size_t offset) {
        if (local_.pendingMin) {
            return Fail(offset, "Usage Minimum at byte " + std::to_string(local_.pendingOffset) +
                                    " has no Usage Maximum");
        }
        if (local_.pendingMax) {
            return Fail(offset, "Usage Maximum at byte " + std::to_string(local_.pendingOffset) +
                                    " has no Usage Minimum");
        }
        return true;
    }

    bool OnLocal(const Item& item) {
        // Designator and string indices keep only the low 16 bits of the data.
        const auto word = static_cast<std::uint16_t>(item.udata);
        switch (item.tag) {
            case kUsage:
                if (!CheckNoHalfRange(item.offset)) return false;
                AddUsage(UsageOf(item));
                return true;
            case kUsageMinimum:
            case kUsageMaximum: {
                auto& slot = item.tag == kUsageMinimum ? local_.pendingMin : local_.pendingMax;
                // The same half is already pending, so CheckNoHalfRange always fails here.
                if (slot) return CheckNoHalfRange(item.offset);
                // Only the first half of a pair records its offset.
                if (!local_.pendingMin && !local_.pendingMax) local_.pendingOffset = item.offset;
                slot = UsageOf(item);
                if (local_.pendingMin && local_.pendingMax) return CompleteRange(item);
                return true;
            }
            case kDesignatorIndex:
                local_.designatorIndex = word;
                return true;
            case kDesignatorMinimum:
                local_.designatorMin = word;
                return true;
            case kDesignatorMaximum:
                local_.designatorMax = word;
                return true;
            case kStringIndex:
                local_.stringIndex = word;
                return true;
            case kStringMinimum:
                local_.stringMin = word;
                return true;
            case kStringMaximum:
                local_.stringMax = word;
                return true;
            case kDelimiter:
                if (!CheckNoHalfRange(item.offset)) return false;
                // Data 1 opens a set and 0 closes it; any other value is an error.
                if (item.udata == 1) {
                    if (local_.inDelimiter)
                        return Fail(item.offset, "Delimiter set inside another");
                    local_.inDelimiter = true;
                    // An empty slot that the set's usages then fill as alternatives.
                    local_.slots.push_back(UsageSlot{});
                    return true;
                }
                if (item.udata == 0) {
                    if (!local_.inDelimiter)
                        return Fail(item.offset, "Delimiter close without open");
                    local_.inDelimiter = false;
                    // A set with no usages leaves no slot behind.
                    if (local_.slots.back().alternatives.empty()) local_.slots.pop_back();
                    return true;
                }
                return Fail(item.offset, "Delimiter data " + std::to_string(item.udata));
            default:
                return true;  // reserved tag
        }
    }

    // ---- main items ------------------------------------------------------

    bool OnMain(const Item& item) {
        // Input, Output and Feature map to kinds 0, 1 and 2, the order that KindName and layouts
        // use.
        switch (item.tag) {
            case kInput:
                return AddField(item, 0);
            case kOutput:
                return AddField(item, 1);
            case kFeature:
                return AddField(item, 2);
            case kCollection:
                return OpenCollection(item);
            case kEndCollection:
                return CloseCollection(item);
            default:
                // Reserved main tags; a descriptor padded with zero bytes ends in them.
                local_ = LocalState{};
                // Locals are dropped here without the half-range and delimiter checks that the
                // other main items make.
                return true;
        }
    }

    bool CheckLocalsClosed(std::size_t offset) {
        if (local_.inDelimiter) return Fail(offset, "main item inside a Delimiter set");
        return CheckNoHalfRange(offset);
    }

    // Appends a link-collection node and wires it into a tree. Top-level nodes chain through
    // NextSibling from lastTopLevel_; nested nodes become children of the node on top of
    // collectionStack_.
    bool OpenCollection(const Item& item) {
        if (!CheckLocalsClosed(item.offset)) return false;
        if (collectionStack_.size() >= kMaxCollectionDepth) {
            return Fail(item.offset,
                        "Collections nested deeper than " + std::to_string(kMaxCollectionDepth));
        }
        auto& nodes = out_.linkCollectionNodes;
        if (nodes.size() >= kMaxLinkCollectionNodes) {
            return Fail(item.offset, "more than 65535 Collections");
        }
        HidLinkCollectionNode node;
        if (!local_.slots.empty()) {
            // Only the first usage names the collection (the first alternative of the first slot);
            // a range gives its minimum.
            const Usage& usage = local_.slots.front().alternatives.front();
            node.LinkUsage = usage.min;
            node.LinkUsagePage = usage.page;
        } else {
            // With no usage, only the page is set and LinkUsage keeps its default.
            node.LinkUsagePage = global_.usagePage;
        }
        node.CollectionType = item.udata & 0xFF;
        // Fits in 16 bits because of the node-count check above.
        const auto index = static_cast<std::uint16_t>(nodes.size());
        if (collectionStack_.empty()) {
            // Further top-level collections hang beside the first one.
            if (index != 0) nodes[lastTopLevel_].NextSibling = index;
            lastTopLevel_ = index;
            // The first top-level collection's usage becomes the device's Usage and UsagePage.
            if (index == 0) {
                out_.caps.Usage = node.LinkUsage;
                out_.caps.UsagePage = node.LinkUsagePage;
            }
        } else {
            const std::uint16_t parent = collectionStack_.back();
            node.Parent = parent;
            HidLinkCollectionNode& p = nodes[parent];
            // Children link in order: FirstChild is the first, and each later child hangs off the
            // previous one's NextSibling, found through lastChild_.
            if (p.NumberOfChildren == 0) {
                p.FirstChild = index;
            } else {
                nodes[lastChild_[parent]].NextSibling = index;
            }
            ++p.NumberOfChildren;
            lastChild_[parent] = index;
        }
        nodes.push_back(node);
        // lastChild_ stays parallel to nodes, with one entry per node.
        lastChild_.push_back(0);
        // Fields and child collections read the innermost open node from the top of this stack.
        collectionStack_.push_back(index);
        local_ = LocalState{};
        return true;
    }

    bool CloseCollection(const Item& item) {
        if (!CheckLocalsClosed(item.offset)) return false;
        if (collectionStack_.empty()) {
            return Fail(item.offset, "End Collection without an open Collection");
        }
        // The node stays in the tree; only the open-collection stack shrinks.
        collectionStack_.pop_back();
        local_ = LocalState{};
        return true;
    }

    bool AddField(const Item& item, std::size_t kind) {
        if (collectionStack_.empty()) {
            return Fail(item.offset, "Input, Output or Feature item outside any Collection");
        }
        if (!CheckLocalsClosed(item.offset)) return false;
        // With bit 1 clear the field is an Array, whose elements hold usage indices, hence the
        // tighter size limit.
        const bool isArray = (item.udata & kMainVariable) == 0;
        const std::uint32_t sizeLimit = isArray ? kMaxArrayReportSizeBits : kMaxReportSizeBits;
        if (global_.reportSize > sizeLimit) {
            return Fail(item.offset, "Report Size " + std::to_string(global_.reportSize) +
                                         " is above " + std::to_string(sizeLimit) + " bits");
        }
        if (global_.reportCount > kMaxReportCount) {
            return Fail(item.offset, "Report Count " + std::to_string(global_.reportCount) +
                                         " is above " + std::to_string(kMaxReportCount));
        }
        // Numbered and unnumbered reports cannot share a device: byte 0 of a
        // report would be data for one and the report ID for the other.
        (global_.reportId == 0 ? sawUnnumbered_ : sawNumbered_) = true;
        // The flags last the whole descriptor, so whichever style appears second fails here.
        if (sawNumbered_ && sawUnnumbered_) {
            return Fail(item.offset, "items with and without a Report ID in one descriptor");
        }

        // At most 256 × 65535 bits, so 64 bits hold the product.
        const std::uint64_t bits = std::uint64_t{global_.reportSize} * global_.reportCount;
        // Fields of one kind and Report ID are laid end to end, so the running length before the
        // add is this field's start bit.
        std::uint64_t& length = reportBits_[kind][global_.reportId];
        reportSeen_[kind][global_.reportId] = true;
        const std::uint64_t start = length;
        length += bits;
        // Rounds up to whole bytes and adds the report-ID byte; e.g. 19 bits need 3 + 1 = 4 bytes.
        if ((length + 7) / 8 + 1 > kMaxReportBytes) {
            return Fail(item.offset, std::string(KindName(kind)) + " report " +
                                         std::to_string(global_.reportId) +
                                         " grows past 65535 bytes");
        }

        // A field without usages is padding: it takes its bits and nothing else.
        // A constant field with usages is a read-only control (power devices
        // report their fixed figures so) and gets caps like any other.
        std::vector<UsageSlot> slots = std::move(local_.slots);
        // The bits are already counted and the report marked as seen, so a zero-bit field still
        // makes its report appear with one byte.
        if (slots.empty() || bits == 0) {
            local_ = LocalState{};
            return true;
        }

        HidReportLayout& layout = out_.layouts[kind];
        HidReportField field;
        field.reportId = global_.reportId;
        // Fits in 32 bits because the report is limited to 65535 bytes.
        field.bitOffset = static_cast<std::uint32_t>(start);
        field.bitSize = static_cast<std::uint16_t>(global_.reportSize);
        field.reportCount = static_cast<std::uint16_t>(global_.reportCount);
        field.bitField = static_cast<std::uint16_t>(item.udata & 0xFFFF);
        field.isArray = isArray;
        // One-bit variable fields count as buttons too, so runs of 1-bit switches get button caps
        // and wider variables get value caps.
        field.isButton = isArray || global_.reportSize == 1;
        field.logicalMin = global_.logicalMin;
        field.logicalMax = global_.logicalMax;
        field.physicalMin = global_.physicalMin;
        field.physicalMax = global_.physicalMax;
        field.unitExponent = global_.unitExponent;
        field.unit = global_.unit;
        field.linkCollection = collectionStack_.back();
        // Index of the field's first caps entry in the list it will use; BuildCaps sets capsCount
        // from it.
        field.firstCaps = static_cast<std::uint32_t>(field.isButton ? layout.buttonCaps.size()
                                                                    : layout.valueCaps.size());
        const auto fieldIndex = static_cast<std::uint32_t>(layout.fields.size());
        // Pushed before BuildCaps, which finds the field again by fieldIndex.
        layout.fields.push_back(field);

        const bool ok = field.isButton ? BuildCaps(item, kind, fieldIndex, slots, layout.buttonCaps)
                                       : BuildCaps(item, kind, fieldIndex, slots, layout.valueCaps);
        local_ = LocalState{};
        return ok;
    }

    // Fills the caps members shared by button and value records; the value-only members are filled
    // under if constexpr.
    template <class Caps>
    void FillCommon(Caps& caps, const HidReportField& field, const Usage& usage, bool isAlias) {
        const HidLinkCollectionNode& link = out_.linkCollectionNodes[field.linkCollection];
        caps.UsagePage = usage.page;
        caps.ReportID = field.reportId;
        caps.IsAlias = isAlias;
        caps.BitField = field.bitField;
        caps.LinkCollection = field.linkCollection;
        caps.LinkUsage = link.LinkUsage;
        caps.LinkUsagePage = link.LinkUsagePage;
        // A string or designator range needs both its minimum and its maximum; otherwise the
        // single index is used.
        caps.IsStringRange = local_.stringMin.has_value() && local_.stringMax.has_value();
        caps.IsDesignatorRange =
            local_.designatorMin.has_value() && local_.designatorMax.has_value();
        // Bit 2 (Relative) clear means absolute; bit 6 below is the Null State bit.
        caps.IsAbsolute = (field.bitField & kMainRelative) == 0;
        if constexpr (std::is_same_v<Caps, HidValueCaps>) {
            caps.HasNull = (field.bitField & kMainNullState) != 0;
            caps.BitSize = field.bitSize;
            caps.UnitsExp = field.unitExponent;
            caps.Units = field.unit;
            caps.LogicalMin = field.logicalMin;
            caps.LogicalMax = field.logicalMax;
            caps.PhysicalMin = field.physicalMin;
            caps.PhysicalMax = field.physicalMax;
        }
    }

    // `count` usages from usage.min, data indices from `dataIndex`.
    template <class Caps>
    void FillUsages(Caps& caps, const Usage& usage, std::uint32_t count, std::uint32_t dataIndex) {
        // For a range, the string and designator minimum and maximum are used; otherwise the
        // single index, or 0 when none was given.
        const std::uint16_t stringA =
            caps.IsStringRange ? *local_.stringMin : local_.stringIndex.value_or(0);
        const std::uint16_t stringB = caps.IsStringRange ? *local_.stringMax : 0;
        const std::uint16_t designatorA =
            caps.IsDesignatorRange ? *local_.designatorMin : local_.designatorIndex.value_or(0);
        const std::uint16_t designatorB = caps.IsDesignatorRange ? *local_.designatorMax : 0;
        caps.IsRange = usage.isRange;
        // Example: a range from usage 0x01 with count 3 and dataIndex 10 gives usages 0x01..0x03
        // and data indices 10..12.
        if (usage.isRange) {
            caps.Range = HidCapsRange{usage.min,
                                      static_cast<std::uint16_t>(usage.min + count - 1),
                                      stringA,
                                      stringB,
                                      designatorA,
                                      designatorB,
                                      static_cast<std::uint16_t>(dataIndex),
                                      static_cast<std::uint16_t>(dataIndex + count - 1)};
        } else {
            caps.NotRange = HidCapsNotRange{usage.min,
                                            0,
                                            stringA,
                                            stringB,
                                            designatorA,
                                            designatorB,
                                            static_cast<std::uint16_t>(dataIndex),
                                            0};
        }
    }

    // Turns the field's slots into caps entries in order. Each slot takes a run of consecutive
    // data indices, and all its alternatives share that run.
    template <class Caps>
    bool BuildCaps(const Item& item, std::size_t kind, std::uint32_t fieldIndex,
                   const std::vector<UsageSlot>& slots, std::vector<HidCapsEntry<Caps>>& list) {
        HidReportLayout& layout = out_.layouts[kind];
        HidReportField& field = layout.fields[fieldIndex];
        // A reference to layout.dataIndexCount, so data indices keep counting across every field
        // of the kind.
        std::uint32_t& nextIndex = layout.dataIndexCount;
        const std::uint32_t elements = field.reportCount;
        std::uint32_t position = 0;  // variable: next element; array: next usage
        std::size_t lastSlotCaps = 0;
        bool lastWasSingle = false;
        for (const UsageSlot& slot : slots) {
            // For a variable field, usages beyond the element count get no caps.
            if (!field.isArray && position >= elements) break;  // more usages than elements
            std::uint32_t count = slot.alternatives.front().Count();
            // Example: an 8-usage range on a variable field with 5 elements left gives count 5.
            // Array fields keep the full usage count.
            if (!field.isArray) count = std::min(count, elements - position);
            if (nextIndex + count > kMaxDataIndices) {
                return Fail(item.offset, std::string("more than 65535 controls in the ") +
                                             KindName(kind) + " reports");
            }
            // Checks room for all of the slot's alternatives at once.
            if (list.size() + slot.alternatives.size() > kMaxCapsPerList) {
                return Fail(item.offset, std::string("more than 65535 capabilities in the ") +
                                             KindName(kind) + " reports");
            }
            for (std::size_t k = 0; k < slot.alternatives.size(); ++k) {
                Usage usage = slot.alternatives[k];
                // An alternative may span fewer usages than the first one, which sets count; each
                // is clipped to its own span.
                const std::uint32_t own = std::min(count, usage.Count());
                HidCapsEntry<Caps> entry;
                entry.field = fieldIndex;
                entry.first = position;
                // Every alternative but the last in a slot is marked as an alias.
                FillCommon(entry.caps, field, usage, k + 1 < slot.alternatives.size());
                FillUsages(entry.caps, usage, own, nextIndex);
                // For arrays each entry reports the field's full Report Count; for variables it
                // covers only its own elements.
                entry.caps.ReportCount =
                    static_cast<std::uint16_t>(field.isArray ? field.reportCount : own);
                list.push_back(entry);
            }
            // Remembers the last slot so the step below can widen its entries.
            lastSlotCaps = slot.alternatives.size();
            lastWasSingle = !slot.alternatives.front().isRange;
            nextIndex += count;
            position += count;
        }
        if (field.isArray) {
            // For arrays, position ends as the total number of usages across the slots.
            field.usageCount = position;
        } else if (position < elements && lastWasSingle) {
            // The last single usage repeats over the remaining elements (a
            // value array, or a run of bits under one button usage).
            for (std::size_t i = list.size() - lastSlotCaps; i < list.size(); ++i) {
                list[i].caps.ReportCount = static_cast<std::uint16_t>(elements - list[i].first);
            }
        }
        // The number of entries this field added to its list.
        field.capsCount = static_cast<std::uint32_t>(list.size()) - field.firstCaps;
        return true;
    }

    // ---- end -------------------------------------------------------------

    bool Finish() {
        // Open collections or delimiter sets at the end fail; a lone half range left behind is not
        // checked here.
        if (!collectionStack_.empty()) {
            return FailAtEnd(std::to_string(collectionStack_.size()) +
                             " Collection(s) still open at its end");
        }
        if (local_.inDelimiter) return FailAtEnd("Delimiter set still open at its end");
        // At least one Collection is required, even though fields outside collections were already
        // rejected.
        if (out_.linkCollectionNodes.empty()) return FailAtEnd("no Collection");

        HidReportCaps& caps = out_.caps;
        out_.usesReportIds = sawNumbered_;
        caps.NumberLinkCollectionNodes =
            static_cast<std::uint16_t>(out_.linkCollectionNodes.size());
        // Pointer tables let one loop fill the three kinds' members of caps.
        std::uint16_t* const lengths[kHidReportTypeCount] = {&caps.InputReportByteLength,
                                                             &caps.OutputReportByteLength,
                                                             &caps.FeatureReportByteLength};
        std::uint16_t* const buttonCounts[kHidReportTypeCount] = {&caps.NumberInputButtonCaps,
                                                                  &caps.NumberOutputButtonCaps,
                                                                  &caps.NumberFeatureButtonCaps};
        std::uint16_t* const valueCounts[kHidReportTypeCount] = {
            &caps.NumberInputValueCaps, &caps.NumberOutputValueCaps, &caps.NumberFeatureValueCaps};
        std::uint16_t* const indexCounts[kHidReportTypeCount] = {&caps.NumberInputDataIndices,
                                                                 &caps.NumberOutputDataIndices,
                                                                 &caps.NumberFeatureDataIndices};
        for (std::size_t kind = 0; kind < kHidReportTypeCount; ++kind) {
            HidReportLayout& layout = out_.layouts[kind];
            std::uint16_t longest = 0;
            // Report IDs go into layout.reports in ascending order, and only for IDs that some
            // field of this kind used.
            for (std::size_t id = 0; id < 256; ++id) {
                if (!reportSeen_[kind][id]) continue;
                // The report-ID byte counts also when the device numbers no reports.
                const auto bytes = static_cast<std::uint16_t>((reportBits_[kind][id] + 7) / 8 + 1);
                layout.reports.push_back({static_cast<std::uint8_t>(id), bytes});
                // The longest report of each kind becomes its byte length, or 0 when the kind has
                // no reports.
                longest = std::max(longest, bytes);
            }
            *lengths[kind] = longest;
            *buttonCounts[kind] = static_cast<std::uint16_t>(layout.buttonCaps.size());
            *valueCounts[kind] = static_cast<std::uint16_t>(layout.valueCaps.size());
            *indexCounts[kind] = static_cast<std::uint16_t>(layout.dataIndexCount);
        }
        return true;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    // Set by Fail or FailAtEnd and handed to the caller by Run.
    std::string error_;
    ParsedReportDescriptor out_;
    GlobalState global_;
    std::vector<GlobalState> globalStack_;
    LocalState local_;
    // Indices of the open link-collection nodes, with the innermost last.
    std::vector<std::uint16_t> collectionStack_;
    std::vector<std::uint16_t> lastChild_;  // per node: its latest child
    // The most recent top-level node, whose NextSibling the next top-level collection sets.
    std::uint16_t lastTopLevel_ = 0;
    bool sawNumbered_ = false;
    bool sawUnnumbered_ = false;
    // Running bit length per kind and Report ID; index 0 is for unnumbered reports.
    std::array<std::array<std::uint64_t, 256>, kHidReportTypeCount> reportBits_{};
    std::array<std::array<bool, 256>, kHidReportTypeCount> reportSeen_{};
};

}  // namespace

// Returns null for a type value outside the three kinds.
const HidReportLayout* ParsedReportDescriptor::Layout(HidReportType type) const {
    const auto kind = static_cast<std::uint32_t>(type);
    return kind < kHidReportTypeCount ? &layouts[kind] : nullptr;
}

// Returns 0 for a value outside the enum.
std::uint16_t ParsedReportDescriptor::ReportByteLength(HidReportType type) const {
    switch (type) {
        case HidReportType::Input:
            return caps.InputReportByteLength;
        case HidReportType::Output:
            return caps.OutputReportByteLength;
        case HidReportType::Feature:
            return caps.FeatureReportByteLength;
    }
    return 0;
}

std::optional<ParsedReportDescriptor> ParseReportDescriptor(std::span<const std::uint8_t> bytes,
                                                            std::string* error) {
    // A fresh parser per call, so no state carries over between descriptors.
    return DescriptorParser(bytes).Run(error);
}
