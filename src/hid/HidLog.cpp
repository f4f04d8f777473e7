#include "hid/HidLog.h"

// Debug lines (devices left out of a scan, which on a desktop are most
// HID nodes: they belong to root) show only when asked for.
Q_LOGGING_CATEGORY(lcHid, "kestra.hid", QtInfoMsg)
