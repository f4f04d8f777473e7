#pragma once

#include "sim/UnitOptions.h"

#include <string>
#include <vector>

// Named units for demonstrations and the updater's simulated runs.
struct UnitScenario {
    const char* name;
    const char* summary;
};

const std::vector<UnitScenario>& UnitScenarios();

// Changes options into the named unit (only the fields the scenario is about).
// False, with the known names in error, for an unknown name.
bool ApplyScenario(const std::string& name, UnitOptions* options, std::string* error);
