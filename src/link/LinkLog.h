#pragma once

#include <QLoggingCategory>

// Everything the link logs: refused input, a worker that would not start or stop.
Q_DECLARE_LOGGING_CATEGORY(lcLink)
