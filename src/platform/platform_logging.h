#pragma once

#include <QLoggingCategory>

// The preferences store and the keychain.
Q_DECLARE_LOGGING_CATEGORY(lcStore)
