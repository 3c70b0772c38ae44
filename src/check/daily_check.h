#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

class UserTimer;

// The daily check of the current month, installed in the user's session at an hour the user
// picks; what the window's switch shows and does. The session is asked through tasks; whoever
// starts one keeps the check alive until it ends.
class DailyCheck {
public:
    // The check of the current month that tells the desktop when the cap runs out.
    static QStringList command(const QString &program);

    // Reads the hour installed; whether the session can run the job is not known until
    // refresh() has ended.
    DailyCheck(UserTimer &timer, QString program);

    // Asks the session whether it can run the job, and looks whether the installed job still
    // runs this program.
    QCoro::Task<void> refresh();
    // Installs the job again at its hour, as this program's; false as set() gives.
    QCoro::Task<bool> reinstall() { return set(true, hour()); }

    // Off until the session said it can.
    bool available() const { return _available.value_or(false); }
    // What is installed, also before the session has answered (the switch cannot be flipped
    // until then); while a change is under way, what it asks for.
    bool enabled() const { return _busy ? _wanted.has_value() : _hour.has_value(); }
    // The hour installed, or 20 when none is.
    int hour() const { return (_busy && _wanted ? _wanted : _hour).value_or(20); }
    // Why the switch is off and stays off, or what went wrong last; empty when all is well, and
    // until the session has answered.
    QString notice() const { return _notice; }
    // An install or a removal is under way: no other is taken meanwhile.
    bool busy() const { return _busy; }
    // The installed job would not run this program as the switch says (the program was moved,
    // removed or replaced, or its unit damaged): installing again mends it.
    bool broken() const { return _broken; }

    // Installs at `hour` (or moves to it), or removes. False when that failed, or was not taken;
    // notice() says why it failed.
    QCoro::Task<bool> set(bool on, int hour);

private:
    // Why the installed job would not run this program, in words; nothing when it would, or none
    // is installed.
    std::optional<QString> _fault() const;

    UserTimer &_timer;
    QString _program;
    std::optional<bool> _available;
    std::optional<int> _hour;
    std::optional<int> _wanted;
    bool _busy = false;
    bool _broken = false;
    QString _notice;
};
