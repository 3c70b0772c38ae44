/*
 * Checks that the session record in the preferences file and the token in the keychain stay
 * consistent when a separate driver program, SESSION_CRASH_DRIVER, is killed part-way through
 * writing them. A dry run with kill point 0 prints the driver's kill points numbered from 1 and
 * ends with "done", and the test keeps them in order. There is one data row per point, plus one
 * run that is not killed. Each case runs the driver to die at its point, then runs it again with
 * "check", which prints one state line. That line must be signed out or name one user with that
 * user's own token, and at the four named points it must be exactly the expected state.
 */
#include "keychain_credential_store.h"
#include "wait_for_task.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString userA = QStringLiteral("10001");
const QString userB = QStringLiteral("10002");
const QString signedOut = QStringLiteral("signed-out");
// A state line pairs a user with the token the restart read for them. A record of one user with
// another user's token matches none of these three lines.
const QString signedInA = QStringLiteral("signed-in 10001 tok-a");
const QString signedInB = QStringLiteral("signed-in 10002 tok-b");

// Kill points the driver names, where the outcome is known and not merely consistent.
const QString signInARecorded = QStringLiteral("after record write, sign-in 10001");
// Names printed by the driver. The test only requires that they appear in its dry-run list.
const QString signOutCleared = QStringLiteral("before record write, sign-out");
const QString signOutRecorded = QStringLiteral("after record write, sign-out");
const QString signInBRecorded = QStringLiteral("after record write, sign-in 10002");

// The defaults describe a driver that did not finish in time: CrashExit, code -1 and no output. A
// timeout therefore fails every check made on the status.
struct Finished {
    QProcess::ExitStatus status = QProcess::CrashExit;
    int code = -1;
    QStringList lines;
    QString errors;
};

Finished runDriver(const QString &folder, const QStringList &arguments)
{
    QProcess driver;
    // The folder is always the first argument, so the killed run and the check run use the same
    // preferences file.
    driver.start(QStringLiteral(SESSION_CRASH_DRIVER), QStringList{folder} + arguments);
    Finished finished;
    // Allows 60 seconds per run. On timeout the defaults are returned, and QProcess kills the
    // process when driver is destroyed.
    if (!driver.waitForFinished(60000))
        return finished;
    finished.status = driver.exitStatus();
    finished.code = driver.exitCode();
    // SkipEmptyParts drops the empty piece after the final newline, so the last element is the
    // last line printed.
    finished.lines =
        QString::fromUtf8(driver.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    finished.errors = QString::fromUtf8(driver.readAllStandardError());
    return finished;
}

QString describe(const Finished &finished)
{
    return QStringLiteral("status %1, code %2, output [%3], errors [%4]")
        .arg(int(finished.status))
        .arg(finished.code)
        .arg(finished.lines.join(QStringLiteral(" | ")), finished.errors);
}

// Reads the real keychain under the test's own service name. nullopt means no token is stored for
// userId.
std::optional<QString> tokenOf(const QString &userId)
{
    KeychainCredentialStore keychain(QStringLiteral(SESSION_CRASH_KEYCHAIN_SERVICE));
    return waitForTask(keychain.readToken(userId));
}

} // namespace

// The session record in the preferences file and the token in the keychain, with the program
// killed at every moment one of them is written: a restart reads one user's record with that
// user's own token, or reads nobody signed in.
class TestSessionCrash : public QObject {
    Q_OBJECT

    // The driver's kill points in order, as its run without a kill lists them.
    QStringList _killPoints;

    // Only this test's own entries, never the program's.
    void clearTestEntries()
    {
        // The reads that follow confirm both entries are gone before a case starts.
        KeychainCredentialStore keychain(QStringLiteral(SESSION_CRASH_KEYCHAIN_SERVICE));
        keychain.clearToken(userA);
        keychain.clearToken(userB);
        QCOMPARE(waitForTask(keychain.readToken(userA)), std::nullopt);
        QCOMPARE(waitForTask(keychain.readToken(userB)), std::nullopt);
        // Checked after the reads because an unreachable keychain could also make them return
        // nullopt. Absence alone would prove nothing.
        QVERIFY2(keychain.keychainReachable(), "the Secret Service did not answer");
    }

private slots:
    void initTestCase()
    {
        // Without a session bus there is no Secret Service to reach, so the whole test is skipped.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs a session bus with a Secret Service (run through scripts/test)");
        clearTestEntries();
        // A failed QCOMPARE inside clearTestEntries only returns from that helper, so the failure
        // is checked here before the dry run.
        if (QTest::currentTestFailed())
            return;
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // Kill point 0 means no kill: the run goes to the end and prints every point it passes.
        const Finished dryRun = runDriver(folder.path(), {QStringLiteral("run"), "0"});
        QVERIFY2(dryRun.status == QProcess::NormalExit && dryRun.code == 0 &&
                     dryRun.lines.value(dryRun.lines.size() - 1) == u"done",
                 qPrintable(describe(dryRun)));
        for (qsizetype i = 0; i + 1 < dryRun.lines.size(); ++i) {
            const QString prefix = QString::number(i + 1) + u' ';
            QVERIFY2(dryRun.lines[i].startsWith(prefix), qPrintable(dryRun.lines[i]));
            _killPoints.append(dryRun.lines[i].mid(prefix.size()));
        }
        // The data rows rely on these four names to know the required outcome, so each of them
        // must be a point the driver reaches.
        for (const QString &point :
             {signInARecorded, signOutCleared, signOutRecorded, signInBRecorded})
            QVERIFY2(_killPoints.contains(point), qPrintable(point));
    }

    void init() { clearTestEntries(); }

    // Run by hand in a desktop session, the test leaves nothing in the user's keychain.
    void cleanupTestCase()
    {
        // The list is empty when initTestCase stopped before listing any points; then nothing is
        // cleared.
        if (!_killPoints.isEmpty())
            clearTestEntries();
    }

    void restartNeverPairsARecordWithAnotherUsersToken_data()
    {
        QTest::addColumn<int>("killPoint");
        QTest::addColumn<QString>("required"); // empty: any state of one user or nobody
        QTest::addColumn<bool>("tokenOfAGone");

        // Stays true for every point after the sign-out's clear, including the later sign-in of
        // user B.
        bool signedOutOfA = false;
        for (qsizetype i = 0; i < _killPoints.size(); ++i) {
            const QString &point = _killPoints[i];
            // From here on the sign-out's clear has been applied, and nothing brings it back.
            signedOutOfA = signedOutOfA || point == signOutCleared;
            QString required;
            // Only the four named points fix a single state. Any other point leaves required
            // empty, and then any of the three states passes.
            if (point == signInARecorded)
                required = signedInA;
            else if (point == signOutCleared || point == signOutRecorded)
                required = signedOut;
            else if (point == signInBRecorded)
                required = signedInB;
            // The row number passed is i + 1, matching the driver's own count, and the row is
            // named by that number and the point.
            QTest::addRow("%d %s", int(i + 1), qPrintable(point))
                << int(i + 1) << required << signedOutOfA;
        }
        // A point one past the last is never reached, so the run completes. It must end with user
        // B signed in and A's token gone.
        QTest::newRow("no kill: the run completes")
            << int(_killPoints.size() + 1) << signedInB << true;
    }

    void restartNeverPairsARecordWithAnotherUsersToken()
    {
        QFETCH(int, killPoint);
        QFETCH(QString, required);
        QFETCH(bool, tokenOfAGone);

        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const Finished run =
            runDriver(folder.path(), {QStringLiteral("run"), QString::number(killPoint)});
        // Points up to the count are reached, so the driver must die there as a crash, before it
        // prints anything.
        if (killPoint <= _killPoints.size())
            QVERIFY2(run.status == QProcess::CrashExit && run.lines.isEmpty(),
                     qPrintable(describe(run)));
        else
            QVERIFY2(run.status == QProcess::NormalExit && run.code == 0 &&
                         run.lines.value(run.lines.size() - 1) == u"done",
                     qPrintable(describe(run)));

        // The restart reads whatever the killed run left in the same folder and in the keychain.
        const Finished restart = runDriver(folder.path(), {QStringLiteral("check")});
        QVERIFY2(restart.status == QProcess::NormalExit && restart.code == 0 &&
                     restart.lines.size() == 1,
                 qPrintable(describe(restart)));
        const QString state = restart.lines.constFirst();
        QVERIFY2(state == signedOut || state == signedInA || state == signedInB, qPrintable(state));
        if (!required.isEmpty())
            QCOMPARE(state, required);
        // Once the sign-out has cleared A's token, no later point may bring it back, whatever
        // state the record shows.
        if (tokenOfAGone)
            QCOMPARE(tokenOf(userA), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestSessionCrash)

#include "tst_session_crash.moc"
