#pragma once

// True when at least one embedded firmware file is the shipped placeholder
// rather than the maker's real firmware. Placeholder bytes keep the real
// structure but are not a program: sending them to a real unit leaves it
// without working firmware.
bool FirmwareIsPlaceholder();
