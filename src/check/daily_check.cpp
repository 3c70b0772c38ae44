#include "daily_check.h"

#include "user_timer.h"

QStringList DailyCheck::command(const QString &program)
{
    return {program, QStringLiteral("check"), QStringLiteral("--notify")};
}

DailyCheck::DailyCheck(UserTimer &timer, QString program)
    : _timer(timer), _program(std::move(program)), _available(timer.available()),
      _hour(timer.installedHour())
{
    if (!_available)
        _notice = QStringLiteral("Máy này không có systemd cho user, không cài được check hằng ngày");
}

bool DailyCheck::set(bool on, int hour)
{
    if (!_available)
        return false;
    const std::optional<QString> failure =
        on ? _timer.install(hour, command(_program)) : _timer.remove();
    if (failure) {
        _notice = *failure;
        _hour = _timer.installedHour();
        return false;
    }
    _notice.clear();
    _hour = on ? std::optional<int>(hour) : std::nullopt;
    return true;
}
