/*
 * Defines the lcHome category the header declares.
 */
#include "ui_logging.h"

Q_LOGGING_CATEGORY(lcHome, "tallyvane.home")
