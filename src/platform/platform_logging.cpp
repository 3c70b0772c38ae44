/*
 * Defines the store's logging category, named tallyvane.store for filtering.
 */
#include "platform_logging.h"

Q_LOGGING_CATEGORY(lcStore, "tallyvane.store")
