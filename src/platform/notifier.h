#pragma once

#include <QString>

#include <chrono>

// The desktop's notifications.
class Notifier {
public:
    virtual ~Notifier() = default;
    // False when nothing on the desktop took the notification.
    virtual bool notify(const QString &title, const QString &body) = 0;
    // Stays to hear the user act on what was notified (a click opens the window), until each
    // notification is closed, one is acted on, or `limit` passes. A short-lived process calls
    // this before it ends: nobody is left to hear a click after.
    virtual void awaitAnswers(std::chrono::milliseconds limit) { (void)limit; }
};
