#pragma once

#include <QString>

// The desktop's notifications.
class Notifier {
public:
    virtual ~Notifier() = default;
    // False when nothing on the desktop took the notification.
    virtual bool notify(const QString &title, const QString &body) = 0;
};
