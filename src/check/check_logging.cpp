/*
 * Defines the scan logging category under the name "tallyvane.scan".
 */
#include "check_logging.h"

Q_LOGGING_CATEGORY(lcScan, "tallyvane.scan")
