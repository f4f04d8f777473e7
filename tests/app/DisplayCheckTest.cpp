/*
 * Checks MissingDisplayMessage against a table of platform, DISPLAY and WAYLAND_DISPLAY values,
 * where a null pointer stands for an unset variable. A returned message means the start is
 * refused. Each refusal must mention --headless and fit on one line.
 */
#include "DisplayCheck.h"

#include <gtest/gtest.h>

namespace {

// A null member means the variable is unset. refused is whether MissingDisplayMessage must return
// a message.
struct DisplayCase {
    const char* platform;
    const char* display;
    const char* waylandDisplay;
    bool refused;
};

TEST(DisplayCheck, RefusesOnlyWhenThePlatformNeedsADisplayThatIsNotThere) {
    for (const DisplayCase& c : {
             DisplayCase{nullptr, nullptr, nullptr, true},
             DisplayCase{nullptr, "", "", true},  // set but empty is no display either
             DisplayCase{nullptr, ":0", nullptr, false},
             DisplayCase{nullptr, nullptr, "wayland-0", false},
             DisplayCase{"", nullptr, nullptr, true},
             DisplayCase{"xcb", nullptr, "wayland-0", true},  // X11 asked for, only Wayland there
             DisplayCase{"xcb", ":1", nullptr, false},
             DisplayCase{"wayland", ":0", nullptr, true},
             DisplayCase{"wayland-egl", nullptr, "wayland-1", false},
             DisplayCase{"offscreen", nullptr, nullptr, false},
             DisplayCase{"vnc", nullptr, nullptr, false},
         }) {
        // Starting the chain with std::string makes each + a string append. Null members print as
        // "(unset)", so a failing row can be told apart from one set to "".
        SCOPED_TRACE(std::string(c.platform ? c.platform : "(unset)") +
                     " DISPLAY=" + (c.display ? c.display : "(unset)") +
                     " WAYLAND_DISPLAY=" + (c.waylandDisplay ? c.waylandDisplay : "(unset)"));
        const auto message = MissingDisplayMessage(c.platform, c.display, c.waylandDisplay);
        // A message is returned for exactly the rows marked refused; no other row may produce one.
        EXPECT_EQ(message.has_value(), c.refused);
        if (message) {
            // Streaming *message prints the refusal text if either check fails.
            EXPECT_NE(message->find("--headless"), std::string::npos) << *message;
            EXPECT_EQ(message->find('\n'), std::string::npos) << "one line: " << *message;
        }
    }
}

}  // namespace
