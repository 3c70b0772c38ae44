#include "systemd_user_timer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>

namespace {

using std::chrono::milliseconds;

// A user manager that hangs must not keep the switch busy for ever.
constexpr milliseconds callLimit{30000};

// Resumes the awaiting coroutine once the process is not running any more (it ended, or could
// not start) or when `timeout` has passed; true in the first case. QCoro's own start() waits out
// its whole time limit when the program cannot be found, so the process's state is watched here.
class ProcessEnd {
public:
    ProcessEnd(QProcess &process, milliseconds timeout) : _process(&process), _timeout(timeout) {}

    bool await_ready() const { return _process->state() == QProcess::NotRunning; }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        // Lives as long as this awaiter, which the compiler may have copied: nothing here may
        // hang on `this`. The connections die with the timer.
        _timer = std::make_shared<QTimer>();
        QTimer *timer = _timer.get();
        auto changed = std::make_shared<QMetaObject::Connection>();
        const auto resume = [timer, changed, waiting] {
            // Once only, and after the process has finished its own work on the change.
            QObject::disconnect(*changed);
            timer->disconnect();
            timer->stop();
            // Not from `timer`'s own call: the resumed frame destroys it.
            QTimer::singleShot(0, [waiting] { waiting.resume(); });
        };
        *changed = QObject::connect(_process, &QProcess::stateChanged, timer,
                                    [resume](QProcess::ProcessState state) {
                                        if (state == QProcess::NotRunning)
                                            resume();
                                    });
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, timer, resume);
        timer->start(_timeout);
    }
    bool await_resume() const { return _process->state() == QProcess::NotRunning; }

private:
    QProcess *_process;
    milliseconds _timeout;
    std::shared_ptr<QTimer> _timer;
};

QCoro::Task<int> runProgram(QString program, QStringList arguments)
{
    QProcess process;
    // Only the status counts; nothing piles up unread meanwhile.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments, QIODevice::ReadOnly);
    ProcessEnd ended(process, callLimit);
    if (!co_await ended) {
        // Not left running behind, nor destroyed while it runs.
        process.kill();
        ProcessEnd killed(process, milliseconds(5000));
        co_await killed;
        co_return -1;
    }
    if (process.error() == QProcess::FailedToStart || process.exitStatus() != QProcess::NormalExit)
        co_return -1;
    co_return process.exitCode();
}

QString timerName()
{
    return QString::fromLatin1(SystemdUserTimer::unitName) + QStringLiteral(".timer");
}

// `systemctl --user verb`, of the timer with `ofTimer`. Not a coroutine: the runner, a copy in
// the caller's frame, outlives the call.
QCoro::Task<int> systemctl(const SystemdUserTimer::Runner &runner, const char *verb,
                           bool ofTimer = false)
{
    QStringList arguments{QStringLiteral("--user"), QString::fromLatin1(verb)};
    if (ofTimer)
        arguments << QStringLiteral("--now") << timerName();
    return runner(QStringLiteral("systemctl"), arguments);
}

// Takes its own copies: nothing of the timer object is touched once a call is under way.
QCoro::Task<std::optional<QString>> removeUnits(SystemdUserTimer::Runner runner, QString timerFile,
                                                QString serviceFile)
{
    if (QFile::exists(timerFile))
        co_await systemctl(runner, "disable", true);
    const bool removed = (!QFile::exists(timerFile) || QFile::remove(timerFile)) &&
                         (!QFile::exists(serviceFile) || QFile::remove(serviceFile));
    co_await systemctl(runner, "daemon-reload");
    if (!removed)
        co_return QStringLiteral("%1 cannot be removed").arg(timerFile);
    co_return std::nullopt;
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

QCoro::Task<bool> SystemdUserTimer::available()
{
    // Answers only when a user manager runs for this session.
    const Runner runner = _runner;
    co_return co_await systemctl(runner, "show-environment") == 0;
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

QCoro::Task<std::optional<QString>> SystemdUserTimer::install(int hour, QStringList command)
{
    if (hour < 0 || hour > 23)
        co_return QStringLiteral("no hour %1").arg(hour);
    if (!QDir().mkpath(_folder))
        co_return QStringLiteral("%1 cannot be made").arg(_folder);
    if (auto failure = writeFile(serviceFile(), serviceUnit(command)))
        co_return failure;
    if (auto failure = writeFile(timerFile(), timerUnit(hour)))
        co_return failure;
    const Runner runner = _runner;
    const QString timer = timerFile();
    const QString service = serviceFile();
    // One after the other: enabling needs the reloaded units.
    bool enabled = co_await systemctl(runner, "daemon-reload") == 0;
    if (enabled)
        enabled = co_await systemctl(runner, "enable", true) == 0;
    if (!enabled) {
        co_await removeUnits(runner, timer, service);
        co_return QStringLiteral("systemctl --user could not enable %1").arg(timerName());
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> SystemdUserTimer::remove()
{
    return removeUnits(_runner, timerFile(), serviceFile());
}
