#pragma once

#include "notifier.h"

// Notifications through the desktop's notification service on the session bus.
class DbusNotifier : public Notifier {
public:
    bool notify(const QString &title, const QString &body) override;
};
