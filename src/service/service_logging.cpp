#include "service_logging.h"

Q_LOGGING_CATEGORY(lcClient, "tallyvane.client")
