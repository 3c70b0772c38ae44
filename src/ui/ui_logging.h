#pragma once

#include <QLoggingCategory>

// The screens' view models: start-up, sign-in and log-out steps, and their misuse.
Q_DECLARE_LOGGING_CATEGORY(lcHome)
