/*
 * Tests KeychainCredentialStore against a Secret Service on the session bus. Reads are tasks
 * waited on with waitForTask, while writes and clears are issued without waiting. flush() waits
 * for the writes asked before it. A second store opened on the same service and key reads the
 * keychain itself, not the first store's memory. One test re-runs this binary as a child whose bus
 * leads nowhere, then checks the child's printed results, its error output and every file it could
 * write.
 */
#include "keychain_credential_store.h"
#include "wait_for_task.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

// The entry used here, so that running the tests by hand never touches the program's own.
const QString testService = QStringLiteral("Tallyvane");
const QString testKey = QStringLiteral("access_token (test)");

// Entries are kept per user id; one test adds a second user.
const QString testUser = QStringLiteral("u-1");

const QString memoryOnlyChild = QStringLiteral("--memory-only-child");
// A distinctive value, so searching error output and files for it cannot match by chance.
const QByteArray childSecret = "child-secret-8c1f2e";

namespace {

// Waits for the asynchronous read, so tests can compare the result directly.
std::optional<QString> readFrom(KeychainCredentialStore &store)
{
    return waitForTask(store.readToken(testUser));
}

// Formats one line of the child's output: "token" and its value, or "none".
QString describe(const std::optional<QString> &token)
{
    return token ? QStringLiteral("token ") + *token : QStringLiteral("none");
}

// Runs in a process whose session bus leads nowhere.
int runMemoryOnlyChild()
{
    // Writes and clears are not waited for; each read must still see the latest request, although
    // no keychain is reached.
    KeychainCredentialStore store(testService, testKey);
    store.writeToken(testUser, QString::fromLatin1(childSecret) + QStringLiteral("-first"));
    store.writeToken(testUser, QString::fromLatin1(childSecret));
    const auto written = readFrom(store);
    store.clearToken(testUser);
    const auto cleared = readFrom(store);
    store.writeToken(testUser, QString::fromLatin1(childSecret) + QStringLiteral("-again"));
    const auto rewritten = readFrom(store);
    // Four lines in a fixed order that the parent compares as a whole; reachability prints as 0 or
    // 1.
    std::printf("%s\n%s\n%s\nreachable %d\n", qPrintable(describe(written)),
                qPrintable(describe(cleared)), qPrintable(describe(rewritten)),
                int(store.keychainReachable()));
    return 0;
}

} // namespace

class TestCredentialStore : public QObject {
    Q_OBJECT

private slots:
    // Starts the keychain tests from an empty entry; the memory-only test brings its own bus.
    void init()
    {
        // That test builds its own unreachable bus in a child process, so it needs neither the
        // skip nor the cleanup below.
        if (qstrcmp(QTest::currentTestFunction(), "unreachableKeychainKeepsTheTokenInMemoryOnly") ==
            0)
            return;
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs a session bus with a Secret Service (run through scripts/test)");
        KeychainCredentialStore store(testService, testKey);
        // Clearing and reading back empties the entry and shows the Secret Service answers before
        // each test proper.
        store.clearToken(testUser);
        QCOMPARE(readFrom(store), std::nullopt);
        QVERIFY2(store.keychainReachable(), "the Secret Service did not answer");
    }

    void tokenOutlivesTheStore()
    {
        {
            KeychainCredentialStore store(testService, testKey);
            // The non-ASCII letter must survive the round trip through the keychain.
            store.writeToken(testUser, QStringLiteral("tôken-1"));
            QCOMPARE(readFrom(store), QStringLiteral("tôken-1"));
        }
        // A new store has no memory of the first, so this read comes from the keychain.
        KeychainCredentialStore reopened(testService, testKey);
        QCOMPARE(readFrom(reopened), QStringLiteral("tôken-1"));
        reopened.clearToken(testUser);
        QCOMPARE(readFrom(reopened), std::nullopt);
        // A third store confirms the clear reached the keychain rather than only the second
        // store's memory.
        KeychainCredentialStore again(testService, testKey);
        QCOMPARE(readFrom(again), std::nullopt);
        QVERIFY(again.keychainReachable());
    }

    // One user's entry is never another's: a record naming one user cannot find the other's
    // token.
    void entriesOfTwoUsersStayApart()
    {
        KeychainCredentialStore store(testService, testKey);
        store.writeToken(testUser, QStringLiteral("tok-a"));
        store.writeToken(QStringLiteral("u-2"), QStringLiteral("tok-b"));
        // flush waits until both writes have landed, so the reopened store can read them from the
        // keychain.
        waitForTask(store.flush());
        KeychainCredentialStore reopened(testService, testKey);
        QCOMPARE(waitForTask(reopened.readToken(testUser)), QStringLiteral("tok-a"));
        QCOMPARE(waitForTask(reopened.readToken(QStringLiteral("u-2"))), QStringLiteral("tok-b"));
        reopened.clearToken(QStringLiteral("u-2"));
        QCOMPARE(waitForTask(reopened.readToken(QStringLiteral("u-2"))), std::nullopt);
        QCOMPARE(waitForTask(reopened.readToken(testUser)), QStringLiteral("tok-a"));
    }

    // What flush waited for is in the keychain: another store, as a restarted program has,
    // reads it.
    void flushCompletesAfterTheWritesAskedBefore()
    {
        KeychainCredentialStore store(testService, testKey);
        store.writeToken(testUser, QStringLiteral("tok-1"));
        // Two unwaited writes; after flush, the keychain must hold the later one.
        store.writeToken(testUser, QStringLiteral("tok-2"));
        waitForTask(store.flush());
        KeychainCredentialStore other(testService, testKey);
        QCOMPARE(waitForTask(other.readToken(testUser)), QStringLiteral("tok-2"));
    }

    void lastRequestWins_data()
    {
        // Each step is "w<token>" (write) or "c" (clear), all asked without waiting.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("two writes") << QStringList{"wa", "wb"} << std::optional<QString>("b");
        QTest::newRow("write then clear") << QStringList{"wa", "c"} << std::optional<QString>();
        QTest::newRow("clear then write") << QStringList{"c", "wa"} << std::optional<QString>("a");
        QTest::newRow("write, clear, write")
            << QStringList{"wa", "c", "wb"} << std::optional<QString>("b");
        QTest::newRow("many writes")
            << QStringList{"w1", "w2", "w3", "w4", "w5", "w6"} << std::optional<QString>("6");
    }

    void lastRequestWins()
    {
        QFETCH(QStringList, steps);
        QFETCH(std::optional<QString>, expected);
        {
            // This store is destroyed at the closing brace, before the reopened one reads, so its
            // last request must be in the keychain by then.
            KeychainCredentialStore store(testService, testKey);
            for (const QString &step : steps) {
                if (step == u"c")
                    store.clearToken(testUser);
                else
                    store.writeToken(testUser, step.mid(1));
            }
            QCOMPARE(readFrom(store), expected);
        }
        // What the keychain itself holds, not only what this store remembers.
        KeychainCredentialStore reopened(testService, testKey);
        QCOMPARE(readFrom(reopened), expected);
    }

    void unreachableKeychainKeepsTheTokenInMemoryOnly()
    {
        // The temporary folder serves the child as home, config, data, cache and runtime folder,
        // so anything it writes can be searched afterwards.
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Points the session bus at a socket path that does not exist, so the keychain cannot be
        // reached.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + home.filePath(QStringLiteral("no-bus")));
        // Removes other variables through which the child could find a keyring or a display
        // session.
        environment.remove(QStringLiteral("GNOME_KEYRING_CONTROL"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        for (const char *variable :
             {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            const QString folder = home.filePath(QString::fromLatin1(variable));
            QVERIFY(QDir().mkpath(folder));
            environment.insert(QString::fromLatin1(variable), folder);
        }

        QProcess child;
        child.setProcessEnvironment(environment);
        // Runs this same binary with the child flag; main sends it to runMemoryOnlyChild.
        child.start(QCoreApplication::applicationFilePath(), {memoryOnlyChild});
        QVERIFY(child.waitForFinished(60000));
        const QString output = QString::fromUtf8(child.readAllStandardOutput());
        const QString errors = QString::fromUtf8(child.readAllStandardError());
        QCOMPARE(child.exitCode(), 0);

        const QString secret = QString::fromLatin1(childSecret);
        QCOMPARE(
            output.split(u'\n', Qt::SkipEmptyParts),
            QStringList({"token " + secret, "none", "token " + secret + "-again", "reachable 0"}));
        // The warning must appear exactly once, however many writes, clears and reads failed to
        // reach the keychain.
        QCOMPARE(errors.count(QStringLiteral("The system keychain cannot be reached")), 1);
        QVERIFY2(!errors.contains(secret), qPrintable(errors));

        // Includes hidden files and subfolders: nothing written under the temporary home may
        // contain the token.
        QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(!file.readAll().contains(childSecret), qPrintable(file.fileName()));
        }
    }
};

int main(int argc, char *argv[])
{
    // A custom main chooses child mode before QTest sees the arguments; the child flag must be the
    // only argument.
    if (argc == 2 && QString::fromLocal8Bit(argv[1]) == memoryOnlyChild) {
        QCoreApplication app(argc, argv);
        return runMemoryOnlyChild();
    }
    QCoreApplication app(argc, argv);
    TestCredentialStore test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_credential_store.moc"
