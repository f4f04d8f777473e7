/*
 * Keeps a fixed table of named unit scenarios, each a name and summary paired with a change to
 * UnitOptions. UnitScenarios lists the names and summaries in table order. ApplyScenario finds a
 * scenario by exact name and applies its change to options the caller already built. A scenario
 * sets only its own fields, so every other option stays as given.
 */
#include "sim/UnitScenarios.h"

#include <functional>

namespace {

struct ScenarioDefinition {
    UnitScenario scenario;
    std::function<void(UnitOptions&)> apply;
};

// The boot blocks before the first program-data block: Connect, Sync, Get
// Firmware Version, Get Device ID, Read Config, Sync Program, Start Program.
constexpr std::size_t kFirstDataBlock = 7;
// This is block 307, the 301st program-data block.
constexpr std::size_t kMidTransferBlock = kFirstDataBlock + 300;

const std::vector<ScenarioDefinition>& Definitions() {
    static const std::vector<ScenarioDefinition> kDefinitions = {
        {{"healthy", "a unit the updater accepts and updates with image B"},
         [](UnitOptions& o) { o.description = descriptions::kImageB; }},
        {{"image-a", "a short description with an old build date: updated with image A"},
         [](UnitOptions& o) { o.description = descriptions::kShortOldDate; }},
        {{"wrong-type", "another unit type (0x14): refused"},
         [](UnitOptions& o) { o.unitType = 0x14; }},
        {{"wrong-model", "a description of another model: refused"},
         [](UnitOptions& o) { o.description = descriptions::kWrongModel; }},
        {{"too-old", "firmware version 0103: refused as too old"},
         [](UnitOptions& o) { o.description = descriptions::kTooOld; }},
        {{"too-new", "firmware version 0105: refused as too new"},
         [](UnitOptions& o) { o.description = descriptions::kTooNew; }},
        {{"in-boot-loader", "found in its boot loader, with no application to start"},
         [](UnitOptions& o) { o.startMode = UnitMode::Update; }},
        {{"stops-mid-transfer", "the boot loader stops answering in the middle of the MCU image"},
         [](UnitOptions& o) { o.faults.silentFromBootBlock = kMidTransferBlock; }},
        {{"leaves-mid-transfer", "the unit drops off the bus in the middle of the MCU image"},
         [](UnitOptions& o) { o.faults.leaveBusAtBootBlock = kMidTransferBlock; }},
        {{"wrong-echo", "the boot loader echoes a wrong sum to Connect"},
         [](UnitOptions& o) { o.faults.wrongEchoAtBootBlock = 0; }},
    };
    return kDefinitions;
}

}  // namespace

const std::vector<UnitScenario>& UnitScenarios() {
    // Built once from the table on first use, in the same order.
    static const std::vector<UnitScenario> kScenarios = [] {
        std::vector<UnitScenario> list;
        for (const auto& d : Definitions()) list.push_back(d.scenario);
        return list;
    }();
    return kScenarios;
}

// options is dereferenced without a check, so it must not be null; error may be null.
bool ApplyScenario(const std::string& name, UnitOptions* options, std::string* error) {
    for (const auto& d : Definitions()) {
        if (name == d.scenario.name) {
            // The first entry whose name matches exactly is applied.
            d.apply(*options);
            return true;
        }
    }
    if (error) {
        *error = "unknown scenario \"" + name + "\"; known:";
        // Lists every known name after a space, as in: unknown scenario "x"; known: healthy
        // image-a ...
        for (const auto& d : Definitions()) *error += std::string(" ") + d.scenario.name;
    }
    return false;
}
