/*
 * Defines the lcLink logging category, named kestra.link, for link warnings.
 */
#include "link/LinkLog.h"

Q_LOGGING_CATEGORY(lcLink, "kestra.link")
