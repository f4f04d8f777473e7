/*
 * Reads DSP word text into words and collects every problem instead of stopping at the first. A
 * token that is not a word is reported and left out, so the following words move up one place.
 * Once all lines are read, it checks the word count and the zero words at both ends, and each
 * finding carries the line its word came from.
 */
#include "images/DspWordsRules.h"

#include "images/DspWords.h"
#include "images/TextFile.h"

#include <string>

namespace {

// Eight hex digits make 32 bits, so shifting in one digit at a time never loses a bit.
constexpr std::size_t kMaxWordDigits = 8;

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Needs "0x" or "0X" and 1 to 8 digits; a bare "0x" fails the size check. "0xAb" gives 171.
bool ParseWord(std::string_view token, std::uint32_t& word) {
    if (token.size() < 3 || token[0] != '0' || (token[1] != 'x' && token[1] != 'X')) return false;
    const std::string_view digits = token.substr(2);
    if (digits.size() > kMaxWordDigits) return false;
    word = 0;
    for (const char c : digits) {
        if (!IsHexDigit(c)) return false;
        // OR-ing with 0x20 turns an upper-case letter into lower case, so 'B' becomes 'b' and
        // gives 11.
        const int value = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        word = (word << 4) | static_cast<std::uint32_t>(value);
    }
    return true;
}

// Each line is scanned on its own, so newlines never reach this check.
bool IsSeparator(char c) { return c == ',' || c == ' ' || c == '\t'; }

}  // namespace

DspWordsFile ParseDspWords(std::string_view text, std::size_t expectedWords) {
    DspWordsFile file;
    // Parallel to file.words: the 1-based line of each accepted word, used to place the zero-word
    // findings.
    std::vector<std::size_t> wordLines;
    const std::vector<std::string> lines = SplitLines(text);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        std::string_view rest = lines[n];
        // Everything from the first "//" is dropped, even when it falls inside a token; a line
        // with no "//" is kept whole.
        rest = rest.substr(0, rest.find("//"));
        while (!rest.empty()) {
            if (IsSeparator(rest.front())) {
                rest.remove_prefix(1);
                continue;
            }
            // A token runs up to the next separator, so "0x1;0x2" is one token and is rejected as
            // a whole.
            std::size_t end = 0;
            while (end < rest.size() && !IsSeparator(rest[end])) ++end;
            const std::string_view token = rest.substr(0, end);
            rest.remove_prefix(end);
            std::uint32_t word = 0;
            if (!ParseWord(token, word)) {
                file.problems.push_back(
                    {n + 1, "'" + std::string(token) +
                                "' is not a word: write each 32-bit word as 0x and 1 to 8 hex "
                                "digits, separated by commas"});
                // The rejected token adds no word, so indexes in the later zero-word findings
                // count only accepted words.
                continue;
            }
            file.words.push_back(word);
            wordLines.push_back(n + 1);
        }
    }

    const std::size_t count = file.words.size();
    if (count != expectedWords) {
        file.problems.push_back({0, "the file holds " + std::to_string(count) +
                                        " words; this block needs exactly " +
                                        std::to_string(expectedWords)});
    }
    // The i < count guard keeps a short file in range; with fewer than 7 words, every word is
    // checked.
    for (std::size_t i = 0; i < count && i < kDspLeadingZeroWords; ++i) {
        if (file.words[i] != 0) {
            file.problems.push_back(
                {wordLines[i], "word " + std::to_string(i) + " must be 0: a block begins with " +
                                   std::to_string(kDspLeadingZeroWords) + " zero words"});
        }
    }
    // Walks back from the last word. With fewer than 103 words, the two ranges overlap and a word
    // in both is checked by both loops.
    for (std::size_t k = 0; k < count && k < kDspTrailingZeroWords; ++k) {
        const std::size_t i = count - 1 - k;
        if (file.words[i] != 0) {
            file.problems.push_back(
                {wordLines[i], "word " + std::to_string(i) + " must be 0: a block ends with " +
                                   std::to_string(kDspTrailingZeroWords) + " zero words"});
        }
    }
    return file;
}
