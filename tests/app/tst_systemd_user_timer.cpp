#include "daily_check.h"
#include "systemd_user_timer.h"
#include "wait_for_task.h"

#include <QCoroTimer>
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
        bool running = false;
        bool overlapped = false;
        SystemdUserTimer timer(
            folder.path(), [&](QString program, QStringList arguments) -> QCoro::Task<int> {
                overlapped = overlapped || running;
                running = true;
                calls.append(program + u' ' + arguments.join(u' '));
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
                running = false;
                co_return arguments.contains(QStringLiteral("enable")) ? enableStatus : 0;
            });
        const QStringList command =
            DailyCheck::command(QStringLiteral("/opt/tally vane/tallyvane"));
        const std::optional<QString> failure = waitForTask(timer.install(7, command));
        QCOMPARE(!failure.has_value(), installed);
        QCOMPARE(QFile::exists(timer.timerFile()), installed);
        QCOMPARE(QFile::exists(timer.serviceFile()), installed);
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
        QVERIFY(timerUnit.readAll().contains("OnCalendar=*-*-* 07:00:00\n"));

        calls.clear();
        QVERIFY(!waitForTask(timer.remove()));
        QVERIFY(!QFile::exists(timer.timerFile()));
        QVERIFY(!QFile::exists(timer.serviceFile()));
        QVERIFY(!timer.installedHour());
        QCOMPARE(calls, (QStringList{"systemctl --user disable --now tallyvane-check.timer",
                                     "systemctl --user daemon-reload"}));
        QVERIFY(!overlapped);
    }

    void unitsPassSystemdsOwnCheck()
    {
        const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
        if (analyze.isEmpty())
            QSKIP("systemd-analyze is not installed");
        QTemporaryDir folder;
        SystemdUserTimer timer(folder.path(), &succeeding);
        // A program that exists, as the verifier looks for it.
        QVERIFY(!waitForTask(timer.install(21, DailyCheck::command(QStringLiteral("/bin/true")))));
        QProcess verify;
        verify.start(analyze, {QStringLiteral("verify"), timer.serviceFile(), timer.timerFile()});
        QVERIFY(verify.waitForFinished());
        QVERIFY2(verify.exitCode() == 0, verify.readAllStandardError().constData());
    }

    void availableAsSystemctlAnswers_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<bool>("available");
        QTest::newRow("user manager runs") << QByteArray("sleep 0.2; exit 0") << true;
        QTest::newRow("no user manager") << QByteArray("sleep 0.2; exit 1") << false;
        QTest::newRow("systemctl killed") << QByteArray("sleep 0.2; kill -9 $$") << false;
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
        qputenv("PATH", script.isEmpty() ? bin.path().toLocal8Bit()
                                         : bin.path().toLocal8Bit() + ':' + path);
        const auto restore = qScopeGuard([&] { qputenv("PATH", path); });

        QTemporaryDir folder;
        SystemdUserTimer timer(folder.path());
        QCoro::Task<bool> answer = timer.available();
        if (!script.isEmpty())
            QVERIFY(!answer.isReady());
        QCOMPARE(waitForTask(std::move(answer)), available);
        if (script.isEmpty())
            return;
        QFile arguments(bin.filePath(QStringLiteral("systemctl.arguments")));
        QVERIFY(arguments.open(QIODevice::ReadOnly));
        QCOMPARE(arguments.readAll(), QByteArray("--user show-environment\n"));
    }

    // The timer object goes while its program still runs, as at the program's end: the call
    // ends at once, unanswered, and its program is killed rather than left to run.
    void callUnderWayEndsWithTheTimer()
    {
        QTemporaryDir bin;
        QVERIFY(writeStandIn(bin, "echo $$ > \"$0.pid\"; exec sleep 30"));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", bin.path().toLocal8Bit() + ':' + path);
        const auto restore = qScopeGuard([&] { qputenv("PATH", path); });

        QTemporaryDir folder;
        auto timer = std::make_unique<SystemdUserTimer>(folder.path());
        QCoro::Task<bool> answer = timer->available();
        QFile pidFile(bin.filePath(QStringLiteral("systemctl.pid")));
        QTRY_VERIFY(pidFile.size() > 0);
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const QByteArray pid = pidFile.readAll().trimmed();

        timer.reset();
        QVERIFY(answer.isReady());
        QCOMPARE(waitForTask(std::move(answer)), false);
        QVERIFY(!QFileInfo::exists(QStringLiteral("/proc/") + QString::fromLatin1(pid)));
    }

private:
    // A stand-in systemctl in `bin` that keeps its arguments beside itself, then runs `script`.
    static bool writeStandIn(const QTemporaryDir &bin, const QByteArray &script)
    {
        QFile systemctl(bin.filePath(QStringLiteral("systemctl")));
        if (!systemctl.open(QIODevice::WriteOnly))
            return false;
        systemctl.write("#!/bin/sh\necho \"$@\" > \"$0.arguments\"\n" + script + '\n');
        systemctl.close();
        return systemctl.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

QTEST_GUILESS_MAIN(TestSystemdUserTimer)
#include "tst_systemd_user_timer.moc"
