#pragma once

#include "sim/UnitOptions.h"

#include <string>
#include <vector>

// What kestra-virtual-unit was asked to do.
struct VirtualUnitCommandLine {
    bool help = false;
    bool listScenarios = false;
    bool quiet = false;
    std::string busDir;
    UnitOptions options;
};

// args without the program name. Options apply in the order given, so a
// later one overrides what a scenario set. False, and why, for bad input.
bool ParseVirtualUnitCommandLine(const std::vector<std::string>& args,
                                 VirtualUnitCommandLine* result, std::string* error);

std::string VirtualUnitUsage();
