#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reads a whole file; nullopt (with the reason in error) when it cannot.
std::optional<std::string> ReadTextFile(const std::string& path, std::string& error);

// Splits text into lines without their terminators. CR LF and LF both end a
// line; a final terminator does not start another, empty line.
std::vector<std::string> SplitLines(std::string_view text);
