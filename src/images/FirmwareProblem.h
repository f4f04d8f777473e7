#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// One way a firmware file breaks the structure the updater relies on.
struct FirmwareProblem {
    std::size_t line = 0;  // counted from 1; 0 when the file as a whole is meant
    std::string rule;
};

// "file:line: error: rule", the form compilers use, so build logs and IDEs
// lead straight to the line.
std::string FormatProblem(std::string_view file, const FirmwareProblem& problem);
