#pragma once

#include <QLoggingCategory>

// The request log: every call's address, parameters and answer, secrets left out.
Q_DECLARE_LOGGING_CATEGORY(lcClient)
