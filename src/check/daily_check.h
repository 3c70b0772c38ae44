#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class UserTimer;

// The daily check of the current month, installed in the user's session at an hour the user
// picks; what the window's switch shows and does.
class DailyCheck {
public:
    // The check of the current month that tells the desktop when the cap runs out.
    static QStringList command(const QString &program);

    DailyCheck(UserTimer &timer, QString program);

    bool available() const { return _available; }
    bool enabled() const { return _hour.has_value(); }
    // The hour installed, or 20 when none is.
    int hour() const { return _hour.value_or(20); }
    // Why the switch is off and stays off, or what went wrong last; empty when all is well.
    QString notice() const { return _notice; }

    // Installs at `hour` (or moves to it), or removes. False when that failed; notice() says why.
    bool set(bool on, int hour);

private:
    UserTimer &_timer;
    QString _program;
    bool _available;
    std::optional<int> _hour;
    QString _notice;
};
