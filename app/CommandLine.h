#pragma once

#include <optional>
#include <string>
#include <vector>

// What the command line asks for. The window with devices from the system
// is the default.
struct CommandLine {
    enum class Source { System, Simulate, VirtualBus };
    Source source = Source::System;
    std::string scenario = "healthy";  // with --simulate
    std::string busDir;                // with --vbus
    bool headless = false;
    bool verbose = false;     // with --headless: every change of the window
    bool json = false;        // with --headless: one JSON object a line
    std::string firmwareDir;  // an image set instead of the built-in one
    bool list = false;        // --list: show the units seen and exit
    std::string trafficLog;
    int waitSeconds = 30;
    bool help = false;
    bool version = false;
};

// Parses argv. On a mistake returns nullopt and puts the reason in *error.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args,
                                            std::string* error);

std::string UsageText();
