/*
 * Both queries count matching entries with one count_if pass over the unit's log; an empty log
 * gives 0.
 */
#include "e2e/UnitLogQueries.h"

#include <algorithm>

std::size_t CountReceived(const UnitState& state, UnitMode mode, std::uint8_t command) {
    return static_cast<std::size_t>(std::count_if(
        state.log.begin(), state.log.end(),
        [&](const UnitLogEntry& entry) { return entry.mode == mode && entry.command == command; }));
}

std::size_t CountReceivedIn(const UnitState& state, UnitMode mode) {
    return static_cast<std::size_t>(
        std::count_if(state.log.begin(), state.log.end(),
                      [&](const UnitLogEntry& entry) { return entry.mode == mode; }));
}
