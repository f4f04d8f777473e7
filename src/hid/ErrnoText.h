#pragma once

#include <string.h>

#include <string>

// The system's text for an errno value. strerror_r rather than strerror: the
// reader threads and the window's thread may format errors at the same time,
// and strerror may hand them all one buffer.
inline std::string ErrnoText(int err) {
    char buffer[256];
    return ::strerror_r(err, buffer, sizeof buffer);  // the GNU form returns the text
}
