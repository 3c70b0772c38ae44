#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// A job the user's session runs every day at a whole hour, while the user is logged in.
class UserTimer {
public:
    virtual ~UserTimer() = default;
    // Whether the session can run such jobs at all.
    virtual bool available() = 0;
    // The hour the job is installed for; nothing when none is.
    virtual std::optional<int> installedHour() = 0;
    // Installs (or moves) the daily job running `command` (the program, then its arguments).
    // The failure's text, or nothing.
    virtual std::optional<QString> install(int hour, const QStringList &command) = 0;
    virtual std::optional<QString> remove() = 0;
};
