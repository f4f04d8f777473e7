/*
 * Loads a whole file into memory and cuts it into lines; the file is opened in binary mode, so CR
 * bytes reach SplitLines, which strips them.
 */
#include "images/TextFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

std::optional<std::string> ReadTextFile(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // strerror_r: the reader threads may format errors at the same time.
        char text[256];
        error = ::strerror_r(errno, text, sizeof text);  // the GNU form returns the text
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        error = "read error";
        return std::nullopt;
    }
    return text.str();
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        // "a\r\nb\n" gives a and b; "a\n\nb" keeps the empty middle line; empty text gives no
        // lines.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}
