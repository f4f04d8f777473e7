/*
 * Defines the lcLink logging category under the name kestra.link.
 */
#include "link/LUsbLog.h"

Q_LOGGING_CATEGORY(lcLink, "kestra.link")
