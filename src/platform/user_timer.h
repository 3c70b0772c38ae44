#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

// A job the user's session runs every day at a whole hour, while the user is logged in. Asking
// the session runs a program, so those calls are tasks: the window goes on meanwhile. The timer
// must outlive the tasks it hands out.
class UserTimer {
public:
    virtual ~UserTimer() = default;
    // Whether the session can run such jobs at all.
    virtual QCoro::Task<bool> available() = 0;
    // The hour the job is installed for; nothing when none is.
    virtual std::optional<int> installedHour() = 0;
    // The command the installed job runs (the program, then its arguments); nothing when none is
    // installed or it cannot be read.
    virtual std::optional<QStringList> installedCommand() = 0;
    // Installs (or moves) the daily job running `command` (the program, then its arguments).
    // The failure's text, or nothing.
    virtual QCoro::Task<std::optional<QString>> install(int hour, QStringList command) = 0;
    virtual QCoro::Task<std::optional<QString>> remove() = 0;
};
