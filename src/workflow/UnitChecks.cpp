/*
 * Judges a unit's description text by fixed character positions. JudgeDescription checks the model
 * name in characters 1..6, then reads either a build date or a firmware version, using Characters
 * to cut 1-based ranges and DecimalPrefix to read their leading digits.
 */
#include "workflow/UnitChecks.h"

#include <cctype>

namespace {
constexpr std::string_view kModelName = "KESTRA";
constexpr long long kLowestVersion = 104;
constexpr long long kHighestVersion = 104;
constexpr long long kImageBDateThreshold = 20210225;
constexpr std::size_t kShortDescriptionMax = 21;
}  // namespace

std::string_view Characters(std::string_view text, std::size_t first, std::size_t last) {
    // A start of 0, a start past the end or a reversed range gives an empty view; substr cuts at
    // the end, so 9..12 of a 10-character text gives 2 characters.
    if (first < 1 || first > text.size() || last < first) return {};
    return text.substr(first - 1, last - first + 1);
}

long long DecimalPrefix(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    // At most 8 characters are ever read, so 18 digits cannot overflow.
    for (std::size_t digits = 0; i < text.size() && digits < 18; ++i, ++digits) {
        const char c = text[i];
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

UnitVerdict JudgeDescription(std::string_view description) {
    UnitVerdict verdict;
    // A text shorter than six characters is cut short and never matches.
    if (Characters(description, 1, 6) != kModelName) {
        verdict.refusal = kInvalidUnitType;
        return verdict;
    }
    if (description.size() <= kShortDescriptionMax) {
        verdict.accepted = true;
        verdict.useImageB = DecimalPrefix(Characters(description, 13, 20)) > kImageBDateThreshold;
        return verdict;
    }
    // With both bounds at 104, only a field that reads as 104, such as "0104", is accepted.
    const long long version = DecimalPrefix(Characters(description, 9, 12));
    if (version < kLowestVersion) {
        verdict.refusal = kTooOldVersion;
    } else if (version > kHighestVersion) {
        verdict.refusal = kTooNewVersion;
    } else {
        verdict.accepted = true;
        verdict.useImageB = Characters(description, 13, 13) == "P";
    }
    return verdict;
}
