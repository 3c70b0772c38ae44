#include "systemd_user_timer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

int runProgram(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted() || !process.waitForFinished(30000))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// systemd's quoting of one word of a command line: inside double quotes, backslash and quote
// escaped, "%" doubled so that no specifier is read.
QString quoted(const QString &word)
{
    QString text = word;
    text.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    text.replace(u'%', QStringLiteral("%%"));
    return u'"' + text + u'"';
}

std::optional<QString> writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) < 0 || !file.commit())
        return QStringLiteral("%1: %2").arg(path, file.errorString());
    return std::nullopt;
}

} // namespace

SystemdUserTimer::SystemdUserTimer(QString unitFolder, Runner runner)
    : _folder(unitFolder.isEmpty()
                  ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                        QStringLiteral("/systemd/user")
                  : std::move(unitFolder)),
      _runner(runner ? std::move(runner) : Runner(&runProgram))
{
}

QString SystemdUserTimer::serviceFile() const
{
    return _folder + u'/' + QString::fromLatin1(unitName) + QStringLiteral(".service");
}

QString SystemdUserTimer::timerFile() const
{
    return _folder + u'/' + QString::fromLatin1(unitName) + QStringLiteral(".timer");
}

QByteArray SystemdUserTimer::serviceUnit(const QStringList &command)
{
    QStringList words;
    for (const QString &word : command)
        words.append(quoted(word));
    return QByteArrayLiteral("[Unit]\nDescription=Tallyvane daily allowance check\n\n"
                             "[Service]\nType=oneshot\nExecStart=") +
           words.join(u' ').toUtf8() + '\n';
}

QByteArray SystemdUserTimer::timerUnit(int hour)
{
    return QStringLiteral("[Unit]\nDescription=Tallyvane daily allowance check\n\n"
                          "[Timer]\nOnCalendar=*-*-* %1:00:00\n"
                          // A day the machine was off at that hour is checked when it starts.
                          "Persistent=true\n\n"
                          "[Install]\nWantedBy=timers.target\n")
        .arg(hour, 2, 10, QChar(u'0'))
        .toUtf8();
}

int SystemdUserTimer::_systemctl(const QStringList &arguments) const
{
    return _runner(QStringLiteral("systemctl"), QStringList{QStringLiteral("--user")} + arguments);
}

bool SystemdUserTimer::available()
{
    // Answers only when a user manager runs for this session.
    return _systemctl({QStringLiteral("show-environment")}) == 0;
}

std::optional<int> SystemdUserTimer::installedHour()
{
    QFile file(timerFile());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    static const QRegularExpression calendar(QStringLiteral("OnCalendar=\\*-\\*-\\* (\\d\\d):"));
    const QRegularExpressionMatch match = calendar.match(QString::fromUtf8(file.readAll()));
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toInt();
}

std::optional<QString> SystemdUserTimer::install(int hour, const QStringList &command)
{
    if (hour < 0 || hour > 23)
        return QStringLiteral("no hour %1").arg(hour);
    if (!QDir().mkpath(_folder))
        return QStringLiteral("%1 cannot be made").arg(_folder);
    if (auto failure = writeFile(serviceFile(), serviceUnit(command)))
        return failure;
    if (auto failure = writeFile(timerFile(), timerUnit(hour)))
        return failure;
    const QString timer = QString::fromLatin1(unitName) + QStringLiteral(".timer");
    if (_systemctl({QStringLiteral("daemon-reload")}) != 0 ||
        _systemctl({QStringLiteral("enable"), QStringLiteral("--now"), timer}) != 0) {
        remove();
        return QStringLiteral("systemctl --user could not enable %1").arg(timer);
    }
    return std::nullopt;
}

std::optional<QString> SystemdUserTimer::remove()
{
    const QString timer = QString::fromLatin1(unitName) + QStringLiteral(".timer");
    if (QFile::exists(timerFile()))
        _systemctl({QStringLiteral("disable"), QStringLiteral("--now"), timer});
    const bool removed = (!QFile::exists(timerFile()) || QFile::remove(timerFile())) &&
                         (!QFile::exists(serviceFile()) || QFile::remove(serviceFile()));
    _systemctl({QStringLiteral("daemon-reload")});
    if (!removed)
        return QStringLiteral("%1 cannot be removed").arg(timerFile());
    return std::nullopt;
}
