#include "daily_check.h"

#include "user_timer.h"

#include <QScopeGuard>

QStringList DailyCheck::command(const QString &program)
{
    return {program, QStringLiteral("check"), QStringLiteral("--notify")};
}

DailyCheck::DailyCheck(UserTimer &timer, QString program)
    : _timer(timer), _program(std::move(program)), _hour(timer.installedHour())
{
}

QCoro::Task<void> DailyCheck::refresh()
{
    const bool available = co_await _timer.available();
    _available = available;
    if (!available)
        _notice = QStringLiteral("Máy này không có systemd cho user, không cài được check hằng ngày");
}

QCoro::Task<bool> DailyCheck::set(bool on, int hour)
{
    if (!available() || _busy)
        co_return false;
    _busy = true;
    _wanted = on ? std::optional<int>(hour) : std::nullopt;
    const auto settled = qScopeGuard([this] { _busy = false; });
    std::optional<QString> failure;
    if (on)
        failure = co_await _timer.install(hour, command(_program));
    else
        failure = co_await _timer.remove();
    if (failure) {
        _notice = *failure;
        _hour = _timer.installedHour();
        co_return false;
    }
    _notice.clear();
    _hour = _wanted;
    co_return true;
}
