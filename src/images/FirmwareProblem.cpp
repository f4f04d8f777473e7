/*
 * Renders a problem as "file:line: error: rule" and leaves out the line part when the line is 0.
 */
#include "images/FirmwareProblem.h"

std::string FormatProblem(std::string_view file, const FirmwareProblem& problem) {
    std::string text(file);
    if (problem.line != 0) text += ":" + std::to_string(problem.line);
    return text + ": error: " + problem.rule;
}
