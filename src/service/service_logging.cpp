#include "service_logging.h"

// Warnings and up unless asked for (QT_LOGGING_RULES="tallyvane.client.debug=true"): the debug
// lines dump every request and answer.
Q_LOGGING_CATEGORY(lcClient, "tallyvane.client", QtWarningMsg)
