#pragma once

#include <QLoggingCategory>

// The HID layer's log: what goes wrong below the controller's events (a
// virtual device's unreadable description, a failed binding) is said here
// once, with the device it concerns.
Q_DECLARE_LOGGING_CATEGORY(lcHid)
