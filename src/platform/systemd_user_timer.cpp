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
#include <utility>
#include <vector>

namespace {

using std::chrono::milliseconds;

// A user manager that hangs must not keep the switch busy for ever.
constexpr milliseconds callLimit{30000};

// What a wait for a process has come to.
enum class Wait { Ended, TimedOut, Dropped };

// One wait's state, shared by the awaiter (which the compiler may copy) and the calls that may
// end it: the process's end, the time limit, or the timer object going away.
struct WaitState {
    std::coroutine_handle<> waiting;
    std::shared_ptr<QTimer> timer;
    QMetaObject::Connection changed;
    bool handedBack = false;
    Wait outcome = Wait::Ended;

    // Once only; the connections go first, so nothing resumes it again.
    void handBack(Wait how, bool now)
    {
        if (handedBack)
            return;
        handedBack = true;
        outcome = how;
        QObject::disconnect(changed);
        timer->disconnect();
        timer->stop();
        if (now) {
            waiting.resume();
            return;
        }
        // Not from the process's or the timer's own signal: the resumed frame destroys them.
        QTimer::singleShot(0, [handle = waiting] { handle.resume(); });
    }
};

} // namespace

// The waits under way of one timer object's calls. When the object goes (at the program's end)
// each is handed back at once as dropped: its process is killed and its call ends, rather than
// waiting for ever for an event loop that no longer runs.
class SystemdUserTimer::PendingWaits {
public:
    void add(const std::shared_ptr<WaitState> &wait)
    {
        std::erase_if(_waits, [](const std::weak_ptr<WaitState> &w) { return w.expired(); });
        _waits.push_back(wait);
    }
    void dropAll()
    {
        const auto waits = std::exchange(_waits, {});
        for (const std::weak_ptr<WaitState> &weak : waits) {
            if (const std::shared_ptr<WaitState> wait = weak.lock())
                wait->handBack(Wait::Dropped, true);
        }
    }

private:
    std::vector<std::weak_ptr<WaitState>> _waits;
};

namespace {

// Resumes the awaiting coroutine once the process is not running any more (it ended, or could
// not start), when `timeout` has passed, or when the timer object goes. QCoro's own start()
// waits out its whole time limit when the program cannot be found, so the process's state is
// watched here.
class ProcessEnd {
public:
    ProcessEnd(QProcess &process, milliseconds timeout,
               std::shared_ptr<SystemdUserTimer::PendingWaits> pending)
        : _process(&process), _timeout(timeout), _pending(std::move(pending))
    {
    }

    bool await_ready() const { return _process->state() == QProcess::NotRunning; }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        // Lives as long as this awaiter, which the compiler may have copied: nothing here may
        // hang on `this`.
        _state = std::make_shared<WaitState>();
        _state->waiting = waiting;
        _state->timer = std::make_shared<QTimer>();
        WaitState *state = _state.get();
        _state->changed = QObject::connect(_process, &QProcess::stateChanged,
                                           _state->timer.get(),
                                           [state](QProcess::ProcessState now) {
                                               if (now == QProcess::NotRunning)
                                                   state->handBack(Wait::Ended, false);
                                           });
        _state->timer->setSingleShot(true);
        QObject::connect(_state->timer.get(), &QTimer::timeout, _state->timer.get(),
                         [state] { state->handBack(Wait::TimedOut, false); });
        _state->timer->start(_timeout);
        if (_pending)
            _pending->add(_state);
    }
    Wait await_resume() const
    {
        if (_state && _state->outcome == Wait::Dropped)
            return Wait::Dropped;
        return _process->state() == QProcess::NotRunning ? Wait::Ended : Wait::TimedOut;
    }

private:
    QProcess *_process;
    milliseconds _timeout;
    std::shared_ptr<SystemdUserTimer::PendingWaits> _pending;
    std::shared_ptr<WaitState> _state;
};

QCoro::Task<int> runProgram(QString program, QStringList arguments,
                            std::shared_ptr<SystemdUserTimer::PendingWaits> pending)
{
    QProcess process;
    // Only the status counts; nothing piles up unread meanwhile.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments, QIODevice::ReadOnly);
    const Wait wait = co_await ProcessEnd(process, callLimit, pending);
    if (wait != Wait::Ended) {
        // Not left running behind, nor destroyed while it runs.
        process.kill();
        if (wait == Wait::Dropped)
            process.waitForFinished(5000);
        else
            co_await ProcessEnd(process, milliseconds(5000), pending);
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

// The command line a program with such a path runs through: systemd refuses an executable path
// holding a quote, an apostrophe, a backslash or a control however it is quoted, and may read a
// "$" there as a variable, while an argument takes them all. env would take a path with "=" for a
// variable, so the shell runs it, the path as its $0.
const QString shell = QStringLiteral("/bin/sh");
const QString shellScript = QStringLiteral("exec \"$0\" \"$@\"");

bool runsAsExecutable(const QString &path)
{
    for (const QChar c : path) {
        if (c == u'"' || c == u'\'' || c == u'\\' || c == u'$' || c.unicode() < 0x20 ||
            c.unicode() == 0x7F)
            return false;
    }
    // A trailing blank is kept in the path, yet the program is not found.
    return !path.isEmpty() && !path.back().isSpace();
}

// systemd's quoting of one word of a command line: inside double quotes, backslash and quote
// escaped C-style and controls as \xNN, "%" doubled so that no specifier is read and "$" so that
// no variable is.
QString quoted(const QString &word)
{
    QString text;
    for (const QChar c : word) {
        if (c == u'\\' || c == u'"')
            text += u'\\' + QString(c);
        else if (c == u'%' || c == u'$')
            text += QString(2, c);
        else if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            text += QStringLiteral("\\x%1").arg(int(c.unicode()), 2, 16, QChar(u'0'));
        else
            text += c;
    }
    return u'"' + text + u'"';
}

// The words of a command line as systemd reads them: quoted or bare, C escapes inside quotes,
// "%%" and "$$" single again. Nothing when a quote is left open.
std::optional<QStringList> words(const QString &line)
{
    QStringList words;
    qsizetype i = 0;
    const qsizetype end = line.size();
    while (true) {
        while (i < end && line.at(i).isSpace())
            ++i;
        if (i == end)
            return words;
        QString word;
        QChar quote;
        for (; i < end; ++i) {
            const QChar c = line.at(i);
            if (quote.isNull() && c.isSpace())
                break;
            if (quote.isNull() && (c == u'"' || c == u'\'')) {
                quote = c;
            } else if (!quote.isNull() && c == quote) {
                quote = QChar();
            } else if ((c == u'%' || c == u'$') && i + 1 < end && line.at(i + 1) == c) {
                word += c;
                ++i;
            } else if (c == u'\\' && i + 1 < end) {
                const QChar next = line.at(++i);
                if (next == u'x' && i + 2 < end) {
                    bool ok = false;
                    const int code = line.mid(i + 1, 2).toInt(&ok, 16);
                    if (!ok)
                        return std::nullopt;
                    word += QChar(code);
                    i += 2;
                } else if (next == u'n') {
                    word += u'\n';
                } else if (next == u't') {
                    word += u'\t';
                } else {
                    word += next;
                }
            } else {
                word += c;
            }
        }
        if (!quote.isNull())
            return std::nullopt;
        words.append(word);
    }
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
      _pending(std::make_shared<PendingWaits>())
{
    _runner = runner ? std::move(runner)
                     : Runner([pending = _pending](QString program, QStringList arguments) {
                           return runProgram(std::move(program), std::move(arguments), pending);
                       });
}

SystemdUserTimer::~SystemdUserTimer()
{
    _pending->dropAll();
}

QString SystemdUserTimer::serviceFile() const
{
    return _folder + u'/' + QString::fromLatin1(unitName) + QStringLiteral(".service");
}

QString SystemdUserTimer::timerFile() const
{
    return _folder + u'/' + QString::fromLatin1(unitName) + QStringLiteral(".timer");
}

QString SystemdUserTimer::execStart(const QStringList &command)
{
    QStringList line;
    if (!command.isEmpty() && !runsAsExecutable(command.first()))
        line << shell << QStringLiteral("-c") << quoted(shellScript);
    for (const QString &word : command)
        line.append(quoted(word));
    return line.join(u' ');
}

std::optional<QStringList> SystemdUserTimer::commandOf(const QString &execStart)
{
    std::optional<QStringList> command = words(execStart);
    if (command && command->size() > 3 && command->at(0) == shell && command->at(1) == u"-c" &&
        command->at(2) == shellScript)
        command->remove(0, 3);
    if (command && command->isEmpty())
        return std::nullopt;
    return command;
}

QByteArray SystemdUserTimer::serviceUnit(const QStringList &command)
{
    return QByteArrayLiteral("[Unit]\nDescription=Tallyvane daily allowance check\n\n"
                             "[Service]\nType=oneshot\nExecStart=") +
           execStart(command).toUtf8() + '\n';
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

std::optional<QStringList> SystemdUserTimer::installedCommand()
{
    QFile file(serviceFile());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("ExecStart="))
            return commandOf(QString::fromUtf8(line.mid(qsizetype(qstrlen("ExecStart=")))));
    }
    return std::nullopt;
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
