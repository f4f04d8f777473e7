#pragma once

#include <cstdio>

struct HidDeviceSource;

// `--list`: one scan of the source, then one line for every KESTRA node it
// saw: its mode, port path, node, whether this user can use it (and why
// not), and the unit's own strings. Returns 0 when at least one unit can be
// used, 4 when units are there but none can, 3 when there is none.
// Runs the Qt event loop of the application that must exist.
int ListUnits(const HidDeviceSource& source, std::FILE* out);
