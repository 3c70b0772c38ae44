#pragma once

#include <QLoggingCategory>

// The per-service scans: failed pages and checks.
Q_DECLARE_LOGGING_CATEGORY(lcScan)
