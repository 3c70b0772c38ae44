/*
 * Holds the state behind the daily-check switch and drives a user timer to install or remove a
 * scheduled job that runs this program's check command. The hour comes from the timer at
 * construction, and available() stays false until refresh() has finished. refresh() also marks the
 * job broken when its command no longer matches this program. set() lets only one change run at a
 * time and adopts the requested hour on success.
 */
#include "daily_check.h"

#include "user_timer.h"

#include <QFileInfo>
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
    if (!available) {
        _notice = QStringLiteral("Máy này không có systemd cho user, không cài được check hằng ngày");
        co_return;
    }
    if (const std::optional<QString> fault = _fault()) {
        _broken = true;
        _notice = QStringLiteral("Tự check mỗi ngày không chạy được: %1").arg(*fault);
    }
}

std::optional<QString> DailyCheck::_fault() const
{
    // With no hour installed there is no job to judge.
    if (!_timer.installedHour())
        return std::nullopt;
    const std::optional<QStringList> installed = _timer.installedCommand();
    if (!installed)
        return QStringLiteral("không đọc được lệnh đã cài");
    const QFileInfo program(installed->first());
    if (!program.exists())
        return QStringLiteral("không còn chương trình ở %1").arg(installed->first());
    // The same file, however the path was written or linked.
    if (program.canonicalFilePath() != QFileInfo(_program).canonicalFilePath())
        return QStringLiteral("%1 không phải chương trình đang mở (%2)")
            .arg(installed->first(), _program);
    // The arguments after the program must match command() exactly, so a job installed with other
    // options counts as broken.
    if (installed->mid(1) != command(_program).mid(1))
        return QStringLiteral("lệnh đã cài (%1) không phải lệnh của bản này")
            .arg(installed->join(u' '));
    return std::nullopt;
}

QCoro::Task<bool> DailyCheck::set(bool on, int hour)
{
    if (!available() || _busy)
        co_return false;
    _busy = true;
    // Set before the await so that enabled() and hour() show the requested state while the timer
    // works.
    _wanted = on ? std::optional<int>(hour) : std::nullopt;
    // Clears the busy flag on every exit, including the failure return.
    const auto settled = qScopeGuard([this] { _busy = false; });
    std::optional<QString> failure;
    if (on)
        failure = co_await _timer.install(hour, command(_program));
    else
        failure = co_await _timer.remove();
    if (failure) {
        _notice = *failure;
        // On failure the hour is read back from the timer rather than assumed unchanged.
        _hour = _timer.installedHour();
        co_return false;
    }
    _notice.clear();
    _broken = false;
    _hour = _wanted;
    co_return true;
}
