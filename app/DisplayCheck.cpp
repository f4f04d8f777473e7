#include "DisplayCheck.h"

#include <string_view>

namespace {

bool Set(const char* value) { return value != nullptr && *value != '\0'; }

}  // namespace

std::optional<std::string> MissingDisplayMessage(const char* platform, const char* display,
                                                 const char* waylandDisplay) {
    const std::string_view name = Set(platform) ? platform : "";
    // A platform chosen by name that is neither X11 nor Wayland (offscreen,
    // vnc, eglfs, ...) brings its own screen.
    const bool x11 = name.empty() || name.starts_with("xcb");
    const bool wayland = name.empty() || name.starts_with("wayland");
    if (!x11 && !wayland) return std::nullopt;
    if ((x11 && Set(display)) || (wayland && Set(waylandDisplay))) return std::nullopt;
    return "kestra-updater: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are "
           "unset); run it with --headless, for example: kestra-updater --headless";
}
