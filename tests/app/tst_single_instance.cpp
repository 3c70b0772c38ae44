/*
 * Tests SingleInstance, which lets only one copy run per data folder. The first copy to take a
 * QLockFile in the folder gets Outcome::Only and listens on a local server named after the folder.
 * Later copies ask that server to raise its window and get OtherRaised, or OtherSilent when the
 * lock is held but no raise is confirmed. Leftover lock files that no live copy holds must be
 * taken over. A folder that cannot be written must still let the copy start, with a warning giving
 * the system's reason. main doubles as a helper that takes the lock and exits at once, leaving
 * what a crash would, and OrdinaryUser drops root around the cases that rely on permissions.
 */
#include "single_instance.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using Outcome = SingleInstance::Outcome;

namespace {

// Run with these arguments, the test program plays a copy that dies holding the lock (and its
// socket), leaving both behind as a crash would.
const char crashArgument[] = "--crash-holding";

// argv[2] picks what to leave behind. "lock-and-socket" runs the full tryToBeTheOnlyOne, so the
// server socket exists too; anything else takes only the lock file. std::_Exit ends the process
// without running destructors, so QLockFile never removes its file. Exit code 0 means the
// leftovers were made, and 2 means they were not.
[[noreturn]] void crashHolding(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString leftovers = QString::fromLocal8Bit(argv[2]);
    const QString folder = QString::fromLocal8Bit(argv[3]);
    SingleInstance instance(folder);
    if (leftovers == QLatin1String("lock-and-socket"))
        std::_Exit(instance.tryToBeTheOnlyOne() == Outcome::Only ? 0 : 2);
    QLockFile lock(instance.lockFilePath());
    std::_Exit(QDir().mkpath(folder) && lock.tryLock(0) ? 0 : 2);
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Returns the permission bits, including setuid, setgid and sticky, or -1 when stat fails.
int modeOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// A path that does not exist, not even as a dangling link, returns true because there is nothing
// to hand over. lchown changes a link itself, not its target, and linked folders are not entered,
// so the walk stays inside the tree. The first failure stops it.
bool chownTree(const QString &path, uid_t user, gid_t group)
{
    if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
        return true;
    if (::lchown(QFile::encodeName(path).constData(), user, group) != 0)
        return false;
    const QFileInfo info(path);
    if (!info.isDir() || info.isSymLink())
        return true;
    const QFileInfoList entries = QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                           QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (!chownTree(entry.absoluteFilePath(), user, group))
            return false;
    }
    return true;
}

// Root passes every permission check, so an unreadable file or a read-only folder would show
// nothing: while this lives, root acts as an ordinary user who owns `trees`.
class OrdinaryUser {
public:
    explicit OrdinaryUser(const QStringList &trees)
    {
        // Non-root runs already face permission checks, so nothing changes and _acting stays
        // false.
        if (::geteuid() != 0)
            return;
        const passwd *nobody = ::getpwnam("nobody");
        // Falls back to uid and gid 65534 when the passwd database has no "nobody" entry.
        const uid_t user = nobody ? nobody->pw_uid : 65534;
        const gid_t group = nobody ? nobody->pw_gid : 65534;
        // If any tree cannot be handed over, root stays root and ok() reports false.
        for (const QString &tree : trees) {
            if (!chownTree(tree, user, group))
                return;
        }
        // The group is dropped first, while still root. After seteuid to an ordinary user, the
        // process could no longer change its group.
        _acting = ::setegid(group) == 0 && ::seteuid(user) == 0;
    }
    ~OrdinaryUser()
    {
        // Restores only when this object did the drop. The user is restored first, because being
        // root again is what allows the group to be set back.
        if (::geteuid() != 0 && _acting) {
            [[maybe_unused]] const int user = ::seteuid(0);
            [[maybe_unused]] const int group = ::setegid(0);
        }
    }
    OrdinaryUser(const OrdinaryUser &) = delete;
    OrdinaryUser &operator=(const OrdinaryUser &) = delete;

    // False when root could not stop being root; the case then shows nothing.
    bool ok() const { return ::geteuid() != 0; }

private:
    bool _acting = false;
};

// True only when the file opened for writing, which truncates it, and every byte was written.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

    std::optional<QTemporaryDir> _dir;

    // Two levels that do not exist yet, like a first start's application-data folder.
    QString folder() const { return _dir->filePath(QStringLiteral("Org/App")); }
    // What a user running copies on folder() owns: the folder and the socket a copy left behind.
    QStringList ownTrees() const
    {
        // QLocalServer on Unix puts a plain server name's socket in the temp directory, so this is
        // where a copy's socket lies.
        return {_dir->path(), QDir::tempPath() + u'/' + SingleInstance::serverNameFor(folder())};
    }

private slots:
    void init()
    {
        // A fresh QTemporaryDir for each case, so no lock, socket folder or permission change
        // carries over. emplace destroys the previous one first.
        _dir.emplace();
        QVERIFY(_dir->isValid());
    }

    void laterStartsBringTheFirstForward()
    {
        SingleInstance first(folder());
        QSignalSpy raised(&first, &SingleInstance::raiseRequested);
        QCOMPARE(first.tryToBeTheOnlyOne(), Outcome::Only);

        // Each later start raises the first copy once, so after start k the spy holds k signals.
        for (qsizetype start = 1; start <= 2; ++start) {
            SingleInstance later(folder());
            QCOMPARE(later.tryToBeTheOnlyOne(), Outcome::OtherRaised);
            QCOMPARE(raised.size(), start);
        }
    }

    void theNextStartWinsOnceTheFirstHasEnded()
    {
        {
            SingleInstance first(folder());
            QCOMPARE(first.tryToBeTheOnlyOne(), Outcome::Only);
        }
        SingleInstance next(folder());
        QSignalSpy raised(&next, &SingleInstance::raiseRequested);
        QCOMPARE(next.tryToBeTheOnlyOne(), Outcome::Only);

        SingleInstance later(folder());
        QCOMPARE(later.tryToBeTheOnlyOne(), Outcome::OtherRaised);
        QCOMPARE(raised.size(), 1);
    }

    // What a start finds in place of the lock file, when no copy answers.
    void aLockNoRunningCopyHoldsIsTakenOver_data()
    {
        QTest::addColumn<QString>("leftover");
        QTest::newRow("left by a copy that crashed") << "crashed: lock";
        QTest::newRow("left with its socket by a copy that crashed") << "crashed: lock-and-socket";
        QTest::newRow("empty: power cut before it was written") << "empty";
        QTest::newRow("garbage") << "garbage";
        QTest::newRow("pid of a running program that holds no lock") << "running pid";
        QTest::newRow("unreadable to its owner (mode 000)") << "mode 000";
        QTest::newRow("a folder in its place") << "folder";
        QTest::newRow("a named pipe in its place: no wait for a writer") << "named pipe";
    }

    void aLockNoRunningCopyHoldsIsTakenOver()
    {
        QFETCH(QString, leftover);
        // A throwaway instance is used only to give the lock path for folder(); tryToBeTheOnlyOne
        // is never called on it.
        const QString lockPath = SingleInstance(folder()).lockFilePath();
        if (leftover.startsWith(QLatin1String("crashed: "))) {
            QProcess crashed;
            // mid(9) drops the 9 characters of "crashed: ", leaving "lock" or "lock-and-socket"
            // for crashHolding's argv[2].
            crashed.start(QCoreApplication::applicationFilePath(),
                          {QString::fromLatin1(crashArgument), leftover.mid(9), folder()});
            QVERIFY(crashed.waitForFinished());
            QCOMPARE(crashed.exitStatus(), QProcess::NormalExit);
            QCOMPARE(crashed.exitCode(), 0);
        } else {
            QVERIFY(QDir().mkpath(folder()));
            if (leftover == QLatin1String("folder")) {
                QVERIFY(QDir().mkdir(lockPath));
            } else if (leftover == QLatin1String("named pipe")) {
                QCOMPARE(::mkfifo(QFile::encodeName(lockPath).constData(), 0600), 0);
            } else if (leftover == QLatin1String("running pid")) {
                // As the lock file of this very program would name it, on this machine.
                QLockFile mine(_dir->filePath(QStringLiteral("mine.lock")));
                QVERIFY(mine.tryLock(0));
                QFile mineFile(_dir->filePath(QStringLiteral("mine.lock")));
                QVERIFY(mineFile.open(QIODevice::ReadOnly));
                // Copies a real lock file's contents, which name this live process, into the lock
                // path without that lock being held there. The pid is running, yet it holds
                // nothing.
                QVERIFY(writeFile(lockPath, mineFile.readAll()));
            } else {
                // For garbage, bytes that do not make a valid lock file; in the remaining rows, an
                // empty file.
                QVERIFY(writeFile(lockPath, leftover == QLatin1String("garbage")
                                                ? QByteArray("\x01\xff not a lock\n\n")
                                                : QByteArray()));
            }
            // Mode 000 is set while still root. Once the ordinary user owns the file below, it is
            // unreadable to that owner.
            if (leftover == QLatin1String("mode 000"))
                QCOMPARE(::chmod(QFile::encodeName(lockPath).constData(), 0), 0);
        }
        QVERIFY(QFileInfo::exists(lockPath));

        // The ordinary user owns the leftovers and the socket path, as the user who left them
        // behind would.
        OrdinaryUser user(ownTrees());
        QVERIFY(user.ok());
        SingleInstance next(folder());
        // A short wait for an answer keeps the rows where no copy answers quick.
        next.setAnswerTimeout(500ms);
        QSignalSpy raised(&next, &SingleInstance::raiseRequested);
        // Every kind of leftover must end as Only. For the named pipe, the row requires the start
        // to finish without waiting for a writer.
        QCOMPARE(next.tryToBeTheOnlyOne(), Outcome::Only);

        // The lock is this copy's now.
        SingleInstance later(folder());
        // The lock that was taken over now keeps the next start out and raises this copy, as a
        // fresh lock would.
        QCOMPARE(later.tryToBeTheOnlyOne(), Outcome::OtherRaised);
        QCOMPARE(raised.size(), 1);
    }

    // The lock decides: whatever the holder does on its socket, a later start does not run.
    void aHolderThatDoesNotAnswerStillKeepsLaterStartsOut_data()
    {
        QTest::addColumn<QString>("holder");
        QTest::newRow("nobody listens") << "no listener";
        QTest::newRow("listener never answers") << "mute";
        QTest::newRow("listener hangs up") << "hang up";
        QTest::newRow("listener answers something else") << "wrong answer";
    }

    void aHolderThatDoesNotAnswerStillKeepsLaterStartsOut()
    {
        QFETCH(QString, holder);
        // later is made first only for its lock path and server name. The test process itself then
        // takes the lock and becomes the holder.
        SingleInstance later(folder());
        later.setAnswerTimeout(200ms);
        QVERIFY(QDir().mkpath(folder()));
        QLockFile held(later.lockFilePath());
        QVERIFY(held.tryLock(0));

        QLocalServer server;
        if (holder != QLatin1String("no listener")) {
            // Listens on the exact name later will connect to, so this server plays the holder's.
            QVERIFY2(server.listen(later.serverName()), qPrintable(server.errorString()));
            // "mute" accepts the connection and never writes, "hang up" closes at once, and "wrong
            // answer" sends a line that is not the reply later waits for.
            connect(&server, &QLocalServer::newConnection, this, [&] {
                QLocalSocket *socket = server.nextPendingConnection();
                if (holder == QLatin1String("hang up"))
                    socket->disconnectFromServer();
                else if (holder == QLatin1String("wrong answer"))
                    socket->write("busy\n");
            });
        }

        // The lock is held in every row, so later does not run. No raise was confirmed, which
        // gives OtherSilent rather than OtherRaised.
        QCOMPARE(later.tryToBeTheOnlyOne(), Outcome::OtherSilent);
        // The held lock file is left in place.
        QVERIFY(QFileInfo::exists(later.lockFilePath()));
    }

    // Nothing can be written where the lock goes: the warning gives the system's reason and this
    // copy starts (unguarded), never "already running".
    void aFolderThatCannotBeWrittenIsNamedWithItsReason_data()
    {
        QTest::addColumn<QString>("trouble");
        QTest::addColumn<QString>("reason");
        // The expected text is the C library's message for that errno, so it follows the system's
        // own wording.
        QTest::newRow("read-only folder") << "read-only" << systemReason(EACCES);
        QTest::newRow("read-only folder with a stale lock")
            << "read-only, stale lock" << systemReason(EACCES);
        QTest::newRow("writes refused (no room)") << "no room" << systemReason(EFBIG);
        QTest::newRow("a file where the folder goes") << "file for folder"
                                                      << "is not a folder";
    }

    void aFolderThatCannotBeWrittenIsNamedWithItsReason()
    {
        QFETCH(QString, trouble);
        QFETCH(QString, reason);
        const QString lockPath = SingleInstance(folder()).lockFilePath();
        if (trouble == QLatin1String("file for folder")) {
            // folder() is Org/App inside the temp dir. A file at its parent "Org" means the folder
            // can never be made.
            QVERIFY(writeFile(QFileInfo(folder()).absolutePath(), "x"));
        } else {
            QVERIFY(QDir().mkpath(folder()));
            if (trouble.endsWith(QLatin1String("stale lock")))
                QVERIFY(writeFile(lockPath, QByteArray()));
        }

        OrdinaryUser user(ownTrees());
        QVERIFY(user.ok());
        // Permissions are set after dropping root, so they restrict the user who will try. The
        // owner keeps read and search but loses write.
        if (trouble.startsWith(QLatin1String("read-only")))
            QVERIFY(QFile::setPermissions(folder(), QFile::ReadOwner | QFile::ExeOwner));
        SingleInstance only(folder());
        only.setAnswerTimeout(500ms);
        // The warning must contain reason, matched literally. QTest fails the case if an expected
        // message never appears.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(reason)));
        Outcome outcome = Outcome::OtherSilent;
        if (trouble == QLatin1String("no room")) {
            // Every write to a file fails as on a full disk, with a reason of its own.
            rlimit before{};
            QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
            rlimit none = before;
            none.rlim_cur = 0;
            const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &none), 0);
            outcome = only.tryToBeTheOnlyOne();
            ::setrlimit(RLIMIT_FSIZE, &before);
            std::signal(SIGXFSZ, previousHandler);
        } else {
            outcome = only.tryToBeTheOnlyOne();
        }
        // Neither OtherRaised nor OtherSilent: the copy starts unguarded rather than refusing to
        // run.
        QCOMPARE(outcome, Outcome::Only);
        // Write permission is given back so QTemporaryDir can remove the tree. This is skipped
        // when folder() never became a folder.
        if (QFileInfo(folder()).isDir())
            QFile::setPermissions(folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void onlyTheRequestRaises_data()
    {
        QTest::addColumn<QByteArray>("message");
        // None of these messages is exactly the request line: one is a different line, one starts
        // with a request but has more on its line, and one is long with no newline at all.
        QTest::newRow("another line") << QByteArray("hello\n");
        QTest::newRow("request with more on its line") << QByteArray("raise now\n");
        QTest::newRow("overlong line") << QByteArray(4096, 'x');
    }

    void onlyTheRequestRaises()
    {
        QFETCH(QByteArray, message);
        SingleInstance first(folder());
        QSignalSpy raised(&first, &SingleInstance::raiseRequested);
        QCOMPARE(first.tryToBeTheOnlyOne(), Outcome::Only);

        QLocalSocket stranger;
        QSignalSpy hungUp(&stranger, &QLocalSocket::disconnected);
        // Connects straight to the server, as a client that is not a SingleInstance.
        stranger.connectToServer(first.serverName());
        QVERIFY(stranger.waitForConnected());
        stranger.write(message);
        // The first copy must hang up on anything that is not the request. Waiting for the
        // disconnect shows the message was read and turned away.
        QVERIFY(hungUp.wait());
        QCOMPARE(raised.size(), 0);

        // Still answering.
        SingleInstance later(folder());
        QCOMPARE(later.tryToBeTheOnlyOne(), Outcome::OtherRaised);
        QCOMPARE(raised.size(), 1);
    }

    void copiesOfSeparateFoldersDoNotMeet()
    {
        // Different folders give different lock paths and server names, so both copies win.
        SingleInstance one(_dir->filePath(QStringLiteral("one")));
        SingleInstance two(_dir->filePath(QStringLiteral("two")));
        QSignalSpy oneRaised(&one, &SingleInstance::raiseRequested);
        QSignalSpy twoRaised(&two, &SingleInstance::raiseRequested);
        QCOMPARE(one.tryToBeTheOnlyOne(), Outcome::Only);
        QCOMPARE(two.tryToBeTheOnlyOne(), Outcome::Only);

        SingleInstance later(_dir->filePath(QStringLiteral("two")));
        QCOMPARE(later.tryToBeTheOnlyOne(), Outcome::OtherRaised);
        QCOMPARE(oneRaised.size(), 0);
        QCOMPARE(twoRaised.size(), 1);
    }

    // The preferences store shares the folder and keeps it private; whoever makes it first must
    // make it so.
    void whatItMakesIsForTheOwnerOnly()
    {
        // As on a usual desktop: files made without explicit permissions are readable by all.
        const mode_t umask = ::umask(022);
        SingleInstance only(folder());
        QCOMPARE(only.tryToBeTheOnlyOne(), Outcome::Only);
        ::umask(umask);
        QCOMPARE(modeOf(only.lockFilePath()), 0600);
        const QFile::Permissions beyondOwner = QFile::ReadGroup | QFile::WriteGroup |
                                               QFile::ExeGroup | QFile::ReadOther |
                                               QFile::WriteOther | QFile::ExeOther;
        // Checks both levels, App and its parent Org, since folder() does not exist before this
        // start makes it.
        for (const QString &made : {folder(), QFileInfo(folder()).absolutePath()}) {
            QVERIFY2(QFileInfo(made).isDir(), qPrintable(made));
            QCOMPARE(QFileInfo(made).permissions() & beyondOwner, QFile::Permissions());
        }
    }

    void bringsTheWindowForward_data()
    {
        QTest::addColumn<Qt::WindowStates>("before");
        QTest::addColumn<Qt::WindowStates>("after");
        QTest::newRow("behind another window") << Qt::WindowStates() << Qt::WindowStates();
        QTest::newRow("minimised: restored")
            << Qt::WindowStates(Qt::WindowMinimized) << Qt::WindowStates();
        QTest::newRow("minimised from maximised: maximised again")
            << (Qt::WindowMinimized | Qt::WindowMaximized) << Qt::WindowStates(Qt::WindowMaximized);
    }

    void bringsTheWindowForward()
    {
        QFETCH(Qt::WindowStates, before);
        QFETCH(Qt::WindowStates, after);
        QWindow window;
        window.show();
        // The state is set before other takes focus, so the raise must undo both the stacking
        // order and the minimised state.
        window.setWindowStates(before);
        QWindow other;
        other.show();
        other.requestActivate();
        // Waits until the window system has made other active, so the raise has something to
        // overcome.
        QTRY_VERIFY(other.isActive());

        SingleInstance first(folder());
        QCOMPARE(first.tryToBeTheOnlyOne(), Outcome::Only);
        // Links raise requests to this window. The request from later must then set it to after
        // and activate it.
        first.raiseOnRequest(window);
        SingleInstance later(folder());
        QCOMPARE(later.tryToBeTheOnlyOne(), Outcome::OtherRaised);

        QCOMPARE(window.windowStates(), after);
        QTRY_VERIFY(window.isActive());
    }
};

int main(int argc, char *argv[])
{
    // Exactly four arguments with crashArgument first is a helper run. crashHolding never returns,
    // so no test runs in that process.
    if (argc == 4 && qstrcmp(argv[1], crashArgument) == 0)
        crashHolding(argc, argv);
    // The QWindow cases need a QGuiApplication. qExec then runs every private slot, passing argc
    // and argv on as test options.
    QGuiApplication app(argc, argv);
    TestSingleInstance test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_single_instance.moc"
