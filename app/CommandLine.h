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
    bool list = false;  // --list: show the units seen and exit
    std::string trafficLog;
    int waitSeconds = 30;
    bool help = false;
    bool version = false;
};

// Parses argv. On a mistake returns nullopt and puts the reason in *error.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args,
                                            std::string* error);

std::string UsageText();
