#pragma once

#include <QLoggingCategory>

// The request log: every call's address, parameters and answer at debug level, which is off
// unless asked for; secrets left out.
Q_DECLARE_LOGGING_CATEGORY(lcClient)
