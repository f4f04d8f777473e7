#include "hid/HidLog.h"

Q_LOGGING_CATEGORY(lcHid, "kestra.hid")
