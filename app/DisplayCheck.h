#pragma once

#include <optional>
#include <string>

// Whether the window can be shown, judged from the environment before Qt is
// started: Qt ends the process with an abort when its platform finds no
// display. platform is QT_QPA_PLATFORM, display and waylandDisplay are
// DISPLAY and WAYLAND_DISPLAY (null when unset). Returns the line to print
// when there is no display to show the window on.
std::optional<std::string> MissingDisplayMessage(const char* platform, const char* display,
                                                 const char* waylandDisplay);
