#include "daily_check.h"
#include "systemd_user_timer.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// The daily check's units: written where the user's systemd reads them, enabled, and gone again.
class TestSystemdUserTimer : public QObject {
    Q_OBJECT

private slots:
    void installsAndRemovesTheUnits_data()
    {
        QTest::addColumn<int>("enableStatus");
        QTest::addColumn<bool>("installed");
        QTest::newRow("enabled") << 0 << true;
        QTest::newRow("systemctl refuses: nothing left behind") << 1 << false;
    }

    void installsAndRemovesTheUnits()
    {
        QFETCH(int, enableStatus);
        QFETCH(bool, installed);
        QTemporaryDir folder;
        QStringList calls;
        SystemdUserTimer timer(folder.path(), [&](const QString &program, const QStringList &arguments) {
            calls.append(program + u' ' + arguments.join(u' '));
            return arguments.contains(QStringLiteral("enable")) ? enableStatus : 0;
        });
        const QStringList command = DailyCheck::command(QStringLiteral("/opt/tally vane/tallyvane"));
        const std::optional<QString> failure = timer.install(7, command);
        QCOMPARE(!failure.has_value(), installed);
        QCOMPARE(QFile::exists(timer.timerFile()), installed);
        QCOMPARE(QFile::exists(timer.serviceFile()), installed);
        QCOMPARE(timer.installedHour(), installed ? std::optional<int>(7) : std::nullopt);
        QVERIFY(calls.contains("systemctl --user daemon-reload"));
        QVERIFY(calls.contains("systemctl --user enable --now tallyvane-check.timer"));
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
        QVERIFY(!timer.remove());
        QVERIFY(!QFile::exists(timer.timerFile()));
        QVERIFY(!QFile::exists(timer.serviceFile()));
        QVERIFY(!timer.installedHour());
        QCOMPARE(calls, (QStringList{"systemctl --user disable --now tallyvane-check.timer",
                                     "systemctl --user daemon-reload"}));
    }

    void unitsPassSystemdsOwnCheck()
    {
        const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
        if (analyze.isEmpty())
            QSKIP("systemd-analyze is not installed");
        QTemporaryDir folder;
        SystemdUserTimer timer(folder.path(), [](const QString &, const QStringList &) { return 0; });
        // A program that exists, as the verifier looks for it.
        QVERIFY(!timer.install(21, DailyCheck::command(QStringLiteral("/bin/true"))));
        QProcess verify;
        verify.start(analyze, {QStringLiteral("verify"), timer.serviceFile(), timer.timerFile()});
        QVERIFY(verify.waitForFinished());
        QVERIFY2(verify.exitCode() == 0, verify.readAllStandardError().constData());
    }

    void unavailableWithoutAUserManager()
    {
        QTemporaryDir folder;
        SystemdUserTimer timer(folder.path(), [](const QString &, const QStringList &) { return 1; });
        QVERIFY(!timer.available());
    }
};

QTEST_GUILESS_MAIN(TestSystemdUserTimer)
#include "tst_systemd_user_timer.moc"
