#include "single_instance.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <cstdlib>
#include <optional>

using namespace std::chrono_literals;
using Outcome = SingleInstance::Outcome;

namespace {

// Run with these arguments, the test program plays a copy that dies holding the lock (and its
// socket), leaving both behind as a crash would.
const char crashArgument[] = "--crash-holding";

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

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

    std::optional<QTemporaryDir> _dir;

    // Two levels that do not exist yet, like a first start's application-data folder.
    QString folder() const { return _dir->filePath(QStringLiteral("Org/App")); }

private slots:
    void init()
    {
        _dir.emplace();
        QVERIFY(_dir->isValid());
    }

    void laterStartsBringTheFirstForward()
    {
        SingleInstance first(folder());
        QSignalSpy raised(&first, &SingleInstance::raiseRequested);
        QCOMPARE(first.tryToBeTheOnlyOne(), Outcome::Only);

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

    void leftoversOfACrashedCopyDoNotBlock_data()
    {
        QTest::addColumn<QString>("leftovers");
        QTest::newRow("lock file") << "lock";
        QTest::newRow("lock file and socket") << "lock-and-socket";
    }

    void leftoversOfACrashedCopyDoNotBlock()
    {
        QFETCH(QString, leftovers);
        QProcess crashed;
        crashed.start(QCoreApplication::applicationFilePath(),
                      {QString::fromLatin1(crashArgument), leftovers, folder()});
        QVERIFY(crashed.waitForFinished());
        QCOMPARE(crashed.exitStatus(), QProcess::NormalExit);
        QCOMPARE(crashed.exitCode(), 0);

        SingleInstance next(folder());
        QVERIFY(QFileInfo::exists(next.lockFilePath()));
        QSignalSpy raised(&next, &SingleInstance::raiseRequested);
        QCOMPARE(next.tryToBeTheOnlyOne(), Outcome::Only);

        SingleInstance later(folder());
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
        SingleInstance later(folder());
        later.setAnswerTimeout(200ms);
        QVERIFY(QDir().mkpath(folder()));
        QLockFile held(later.lockFilePath());
        QVERIFY(held.tryLock(0));

        QLocalServer server;
        if (holder != QLatin1String("no listener")) {
            QVERIFY2(server.listen(later.serverName()), qPrintable(server.errorString()));
            connect(&server, &QLocalServer::newConnection, this, [&] {
                QLocalSocket *socket = server.nextPendingConnection();
                if (holder == QLatin1String("hang up"))
                    socket->disconnectFromServer();
                else if (holder == QLatin1String("wrong answer"))
                    socket->write("busy\n");
            });
        }

        QCOMPARE(later.tryToBeTheOnlyOne(), Outcome::OtherSilent);
        QVERIFY(QFileInfo::exists(later.lockFilePath()));
    }

    void onlyTheRequestRaises_data()
    {
        QTest::addColumn<QByteArray>("message");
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
        stranger.connectToServer(first.serverName());
        QVERIFY(stranger.waitForConnected());
        stranger.write(message);
        QVERIFY(hungUp.wait());
        QCOMPARE(raised.size(), 0);

        // Still answering.
        SingleInstance later(folder());
        QCOMPARE(later.tryToBeTheOnlyOne(), Outcome::OtherRaised);
        QCOMPARE(raised.size(), 1);
    }

    void copiesOfSeparateFoldersDoNotMeet()
    {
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
    void missingFoldersAreMadeForTheOwnerOnly()
    {
#ifndef Q_OS_UNIX
        QSKIP("Permission bits are a Unix matter");
#endif
        SingleInstance only(folder());
        QCOMPARE(only.tryToBeTheOnlyOne(), Outcome::Only);
        const QFile::Permissions beyondOwner = QFile::ReadGroup | QFile::WriteGroup |
                                               QFile::ExeGroup | QFile::ReadOther |
                                               QFile::WriteOther | QFile::ExeOther;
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
        window.setWindowStates(before);
        QWindow other;
        other.show();
        other.requestActivate();
        QTRY_VERIFY(other.isActive());

        SingleInstance first(folder());
        QCOMPARE(first.tryToBeTheOnlyOne(), Outcome::Only);
        first.raiseOnRequest(window);
        SingleInstance later(folder());
        QCOMPARE(later.tryToBeTheOnlyOne(), Outcome::OtherRaised);

        QCOMPARE(window.windowStates(), after);
        QTRY_VERIFY(window.isActive());
    }
};

int main(int argc, char *argv[])
{
    if (argc == 4 && qstrcmp(argv[1], crashArgument) == 0)
        crashHolding(argc, argv);
    QGuiApplication app(argc, argv);
    TestSingleInstance test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_single_instance.moc"
