/*
 * Formats one log entry as one line: number, time divided by 1e6 as seconds, mode, command in hex,
 * note.
 */
#include "sim/UnitLog.h"

#include <cstdio>

std::string FormatLogEntry(const UnitLogEntry& entry) {
    char head[96];
    const double seconds = static_cast<double>(entry.time.count()) / 1e6;
    std::snprintf(head, sizeof head, "#%zu %.3fs %-6s %02X ", entry.number, seconds,
                  ModeName(entry.mode), entry.command);
    return head + entry.note;
}
