/*
 * Tests for SystemdUserTimer, which writes a service unit and a timer unit into a given folder and
 * drives systemctl through a runner coroutine. Most cases inject that runner, so they can record
 * each systemctl call and choose its exit status. They check three things: the order of calls on
 * install, the rollback after a refused enable, and the order of calls on remove. The ExecStart
 * quoting must survive a round trip through execStart and commandOf, and it is also given to
 * systemd-analyze when that tool is present. The last two cases use the class's own runner on a
 * script named systemctl placed first on PATH.
 */
#include "daily_check.h"
#include "systemd_user_timer.h"
#include "wait_for_task.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>

namespace {

// Answers 0 at once.
QCoro::Task<int> succeeding(QString, QStringList)
{
    co_return 0;
}

} // namespace

// The daily check's units: written where the user's systemd reads them, enabled, and gone again.
class TestSystemdUserTimer : public QObject {
    Q_OBJECT

private slots:
    // An enable that returns 1 triggers a rollback of disable and then daemon-reload, so the
    // second row expects four calls and no unit files.
    void installsAndRemovesTheUnits_data()
    {
        QTest::addColumn<int>("enableStatus");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QStringList>("expectedCalls");
        QTest::newRow("enabled") << 0 << true
                                 << QStringList{
                                        "systemctl --user daemon-reload",
                                        "systemctl --user enable --now tallyvane-check.timer"};
        QTest::newRow("systemctl refuses: nothing left behind")
            << 1 << false
            << QStringList{"systemctl --user daemon-reload",
                           "systemctl --user enable --now tallyvane-check.timer",
                           "systemctl --user disable --now tallyvane-check.timer",
                           "systemctl --user daemon-reload"};
    }

    // Each call ends only after the event loop turned, as a real one does: a call started before
    // the one before it ended shows up as two starts in a row.
    void installsAndRemovesTheUnits()
    {
        QFETCH(int, enableStatus);
        QFETCH(bool, installed);
        QFETCH(QStringList, expectedCalls);
        QTemporaryDir folder;
        QStringList calls;
        // These flags outlive every call. A call that starts while another is still suspended sets
        // overlapped, and it stays set.
        bool running = false;
        bool overlapped = false;
        SystemdUserTimer timer(
            folder.path(), [&](QString program, QStringList arguments) -> QCoro::Task<int> {
                // This is read before running is set, so the first call, or one that starts after
                // the previous call ended, sees false.
                overlapped = overlapped || running;
                running = true;
                calls.append(program + u' ' + arguments.join(u' '));
                // This suspends the coroutine for real, so control goes back to the event loop
                // before the call ends, as a process would.
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
                running = false;
                // Only the enable call answers with the row's status. Reload and disable always
                // succeed, so the second row fails at enable alone.
                co_return arguments.contains(QStringLiteral("enable")) ? enableStatus : 0;
            });
        // The blank in the path checks that the command stays as one quoted word in ExecStart.
        const QStringList command =
            DailyCheck::command(QStringLiteral("/opt/tally vane/tallyvane"));
        // The helper's result is empty on success and holds a message on failure, so "no value"
        // means installed.
        const std::optional<QString> failure = waitForTask(timer.install(7, command));
        QCOMPARE(!failure.has_value(), installed);
        QCOMPARE(QFile::exists(timer.timerFile()), installed);
        QCOMPARE(QFile::exists(timer.serviceFile()), installed);
        // The hour is recorded only for a successful install. After a rollback it is empty again.
        QCOMPARE(timer.installedHour(), installed ? std::optional<int>(7) : std::nullopt);
        QCOMPARE(calls, expectedCalls);
        QVERIFY(!overlapped);
        if (!installed)
            return;

        QFile service(timer.serviceFile());
        QVERIFY(service.open(QIODevice::ReadOnly));
        QVERIFY(service.readAll().contains(
            "ExecStart=\"/opt/tally vane/tallyvane\" \"check\" \"--notify\"\n"));
        QFile timerUnit(timer.timerFile());
        QVERIFY(timerUnit.open(QIODevice::ReadOnly));
        // Hour 7 becomes a daily calendar entry, zero-padded to 07:00:00.
        QVERIFY(timerUnit.readAll().contains("OnCalendar=*-*-* 07:00:00\n"));

        // This clears the install calls, so only the calls made by remove are compared.
        calls.clear();
        QVERIFY(!waitForTask(timer.remove()));
        QVERIFY(!QFile::exists(timer.timerFile()));
        QVERIFY(!QFile::exists(timer.serviceFile()));
        QVERIFY(!timer.installedHour());
        // Remove disables the timer before reloading, the same order as the rollback.
        QCOMPARE(calls, (QStringList{"systemctl --user disable --now tallyvane-check.timer",
                                     "systemctl --user daemon-reload"}));
        QVERIFY(!overlapped);
    }

    void execStartRunsEveryPath_data()
    {
        // The program's path under a folder, and ExecStart= for it there.
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("execStart");
        // The prefix expected for paths that go through /bin/sh. In a unit file $$ stands for one
        // $, so the shell receives "$0" and "$@" and execs the path with its arguments unchanged.
        const QString viaShell = u"/bin/sh -c \"exec \\\"$$0\\\" \\\"$$@\\\"\" "_qs;
        const QString arguments = u" \"check\" \"--notify\""_qs;
        // %1 becomes the folder through arg() in the test. The four rows before "dollar" expect
        // the path written directly, without the shell prefix.
        QTest::newRow("plain") << u"tallyvane"_qs << u"\"%1/tallyvane\""_qs + arguments;
        QTest::newRow("blanks") << u"tally vane/tallyvane"_qs
                                << u"\"%1/tally vane/tallyvane\""_qs + arguments;
        // The percent sign is doubled so systemd reads no specifier. The path still needs no
        // shell.
        QTest::newRow("percent: no specifier")
            << u"100% bin/tallyvane"_qs << u"\"%1/100%% bin/tallyvane\""_qs + arguments;
        QTest::newRow("non-ASCII")
            << u"Tiền xe/tallyvane"_qs << u"\"%1/Tiền xe/tallyvane\""_qs + arguments;
        QTest::newRow("dollar: no variable")
            << u"$HOME/tallyvane"_qs << viaShell + u"\"%1/$$HOME/tallyvane\""_qs + arguments;
        QTest::newRow("apostrophe")
            << u"it's/tallyvane"_qs << viaShell + u"\"%1/it's/tallyvane\""_qs + arguments;
        QTest::newRow("double quote")
            << u"say \"hi\"/tallyvane"_qs
            << viaShell + u"\"%1/say \\\"hi\\\"/tallyvane\""_qs + arguments;
        QTest::newRow("backslash") << u"back\\slash/tallyvane"_qs
                                   << viaShell + u"\"%1/back\\\\slash/tallyvane\""_qs + arguments;
        // A line break is written as \x0a, so the ExecStart line stays a single line of the unit
        // file.
        QTest::newRow("line break") << u"two\nlines/tallyvane"_qs
                                    << viaShell + u"\"%1/two\\x0alines/tallyvane\""_qs + arguments;
        QTest::newRow("apostrophe and equals sign")
            << u"a=b'c/tallyvane"_qs << viaShell + u"\"%1/a=b'c/tallyvane\""_qs + arguments;
        // Only the trailing blank separates this row from "plain", yet it goes through the shell.
        QTest::newRow("trailing blank")
            << u"tallyvane "_qs << viaShell + u"\"%1/tallyvane \""_qs + arguments;
    }

    // Each path is written so that systemd runs it word for word, and read back as written.
    void execStartRunsEveryPath()
    {
        QFETCH(QString, program);
        QFETCH(QString, execStart);
        const QString folder = u"/opt"_qs;
        const QStringList command = DailyCheck::command(folder + u'/' + program);
        // The folder /opt has no special characters, so each row's difference comes from the
        // program part alone.
        QCOMPARE(SystemdUserTimer::execStart(command), execStart.arg(folder));
        // commandOf must parse ExecStart back into exactly the list that produced it, word for
        // word.
        QCOMPARE(SystemdUserTimer::commandOf(SystemdUserTimer::execStart(command)), command);
    }

    // The same paths are run again, this time checked by systemd-analyze.
    void unitsPassSystemdsOwnCheck_data() { execStartRunsEveryPath_data(); }

    // systemd's own reading of the units, for a program that exists at each path (the verifier
    // looks for it).
    void unitsPassSystemdsOwnCheck()
    {
        QFETCH(QString, program);
        const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
        if (analyze.isEmpty())
            QSKIP("systemd-analyze is not installed");
        QTemporaryDir root;
        // The path can hold blanks, quotes or a line break. Its folders are created first so the
        // file can be written there.
        const QString path = root.filePath(program);
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 0\n");
        file.close();
        // Owner-only permissions with execute, so the verifier finds a runnable program at the
        // path.
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The user manager's folder, which the verifier wants private.
        const QString runtime = root.filePath(u"runtime"_qs);
        QVERIFY(QDir().mkpath(runtime));
        QVERIFY(
            QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        // The units go into their own subfolder. The runner always answers 0, so no real systemctl
        // runs.
        SystemdUserTimer timer(root.filePath(u"units"_qs), &succeeding);
        QVERIFY(!waitForTask(timer.install(21, DailyCheck::command(path))));
        QCOMPARE(timer.installedCommand(), DailyCheck::command(path));
        QProcess verify;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The verifier runs with XDG_RUNTIME_DIR set to the private folder made above.
        environment.insert(u"XDG_RUNTIME_DIR"_qs, runtime);
        verify.setProcessEnvironment(environment);
        verify.start(analyze, {u"verify"_qs, u"--user"_qs, timer.serviceFile(), timer.timerFile()});
        QVERIFY(verify.waitForFinished());
        const QByteArray said = verify.readAllStandardError();
        // Standard error is used as the failure message, so a rejected unit shows systemd's own
        // complaint.
        QVERIFY2(verify.exitStatus() == QProcess::NormalExit && verify.exitCode() == 0,
                 said.constData());
    }

    void availableAsSystemctlAnswers_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<bool>("available");
        // The 0.2 s sleep keeps the script running after available() returns, so the test can see
        // that the task is not ready yet.
        QTest::newRow("user manager runs") << QByteArray("sleep 0.2; exit 0") << true;
        QTest::newRow("no user manager") << QByteArray("sleep 0.2; exit 1") << false;
        // The script kills itself with SIGKILL, so it never exits normally. That counts as
        // unavailable, like exit 1.
        QTest::newRow("systemctl killed") << QByteArray("sleep 0.2; kill -9 $$") << false;
        // An empty script means no systemctl is written. PATH then holds only the empty folder, so
        // the program cannot be found.
        QTest::newRow("no systemctl") << QByteArray() << false;
    }

    // The real runner, on a stand-in systemctl found first on the PATH: the caller gets the task
    // back while the program still runs.
    void availableAsSystemctlAnswers()
    {
        QFETCH(QByteArray, script);
        QFETCH(bool, available);
        QTemporaryDir bin;
        if (!script.isEmpty())
            QVERIFY(writeStandIn(bin, script));
        const QByteArray path = qgetenv("PATH");
        // With no script, PATH is cut down to the empty folder alone, so no systemctl elsewhere on
        // the machine can answer.
        qputenv("PATH", script.isEmpty() ? bin.path().toLocal8Bit()
                                         : bin.path().toLocal8Bit() + ':' + path);
        // This restores PATH when the test ends, whichever QVERIFY returns early.
        const auto restore = qScopeGuard([&] { qputenv("PATH", path); });

        QTemporaryDir folder;
        // The timer is built from the folder alone, so it uses its own runner, which starts the
        // systemctl found on PATH.
        SystemdUserTimer timer(folder.path());
        QCoro::Task<bool> answer = timer.available();
        // available() must return before the script ends. A runner that blocked would hand back a
        // task that is already ready.
        if (!script.isEmpty())
            QVERIFY(!answer.isReady());
        QCOMPARE(waitForTask(std::move(answer)), available);
        if (script.isEmpty())
            return;
        QFile arguments(bin.filePath(QStringLiteral("systemctl.arguments")));
        QVERIFY(arguments.open(QIODevice::ReadOnly));
        // The script echoes "$@" into systemctl.arguments, so this shows the exact arguments and
        // the newline echo adds.
        QCOMPARE(arguments.readAll(), QByteArray("--user show-environment\n"));
    }

    // The timer object goes while its program still runs, as at the program's end: the call
    // ends at once, unanswered, and its program is killed rather than left to run.
    void callUnderWayEndsWithTheTimer()
    {
        QTemporaryDir bin;
        // The script writes its pid to systemctl.pid and then execs sleep, so that pid is the
        // sleep process to be killed.
        QVERIFY(writeStandIn(bin, "echo $$ > \"$0.pid\"; exec sleep 30"));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", bin.path().toLocal8Bit() + ':' + path);
        const auto restore = qScopeGuard([&] { qputenv("PATH", path); });

        QTemporaryDir folder;
        auto timer = std::make_unique<SystemdUserTimer>(folder.path());
        QCoro::Task<bool> answer = timer->available();
        QFile pidFile(bin.filePath(QStringLiteral("systemctl.pid")));
        // QTRY_VERIFY turns the event loop until the pid file has content, so the process is
        // certainly running before the timer goes.
        QTRY_VERIFY(pidFile.size() > 0);
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const QByteArray pid = pidFile.readAll().trimmed();

        // Destroying the timer is what must end the call under way.
        timer.reset();
        QVERIFY(answer.isReady());
        QCOMPARE(waitForTask(std::move(answer)), false);
        // No /proc entry for the pid means the sleep was killed and reaped, not left running for
        // its 30 s.
        QVERIFY(!QFileInfo::exists(QStringLiteral("/proc/") + QString::fromLatin1(pid)));
    }

private:
    // A stand-in systemctl in `bin` that keeps its arguments beside itself, then runs `script`.
    static bool writeStandIn(const QTemporaryDir &bin, const QByteArray &script)
    {
        QFile systemctl(bin.filePath(QStringLiteral("systemctl")));
        if (!systemctl.open(QIODevice::WriteOnly))
            return false;
        // Each call records its arguments on one line in systemctl.arguments, beside the script,
        // and then runs the row's script.
        systemctl.write("#!/bin/sh\necho \"$@\" > \"$0.arguments\"\n" + script + '\n');
        systemctl.close();
        // The result is false if the file cannot be opened or made executable.
        return systemctl.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

QTEST_GUILESS_MAIN(TestSystemdUserTimer)
#include "tst_systemd_user_timer.moc"
