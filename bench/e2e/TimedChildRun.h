#pragma once

#include <chrono>
#include <string>
#include <vector>

// One run of a program whose standard output and traffic log are read as
// they are written, each line stamped with the moment it arrived.
struct TimedLine {
    std::chrono::steady_clock::duration at;  // since the program was started
    std::string text;
};

struct TimedChildResult {
    bool ran = false;
    std::string error;  // why it did not run or could not be followed
    int exitCode = -1;  // -1 when it did not exit normally
    std::chrono::steady_clock::duration wall{};
    std::vector<TimedLine> out;
    std::vector<TimedLine> traffic;
};

// Runs program with arguments, then "--traffic-log" and a FIFO it reads at
// the same time as the program's standard output. Gives up (and kills the
// program) after the time-out.
TimedChildResult RunTimedChild(const std::string& program,
                               const std::vector<std::string>& arguments,
                               std::chrono::seconds timeout);
