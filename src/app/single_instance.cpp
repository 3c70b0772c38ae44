#include "single_instance.h"

#include "owner_only_folder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <QWindow>

#include <optional>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

const QByteArray raiseRequest = QByteArrayLiteral("raise\n");
const QByteArray raisedAnswer = QByteArrayLiteral("raised\n");
// Longer than either line; anything longer is not from a copy of this program.
constexpr qint64 maxLineLength = 64;

QString userId()
{
#ifdef Q_OS_UNIX
    return QString::number(::getuid());
#else
    return qEnvironmentVariable("USERNAME");
#endif
}

} // namespace

SingleInstance::SingleInstance(QObject *parent)
    : SingleInstance(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), QString(),
                     parent)
{
}

SingleInstance::SingleInstance(const QString &folder, const QString &serverName, QObject *parent)
    : QObject(parent), _folder(QDir(folder).absolutePath()),
      _serverName(serverName.isEmpty() ? serverNameFor(_folder) : serverName),
      _lock(_folder + QStringLiteral("/instance.lock"))
{
    // The lock is held for the whole run: only a lock whose process is gone is stale.
    _lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverNameFor(const QString &folder)
{
    const QByteArray folderHash =
        QCryptographicHash::hash(QDir(folder).absolutePath().toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    return QStringLiteral("Tallyvane-%1-%2").arg(userId(), QString::fromLatin1(folderHash));
}

SingleInstance::Outcome SingleInstance::tryToBeTheOnlyOne()
{
    if (_lock.isLocked())
        return Outcome::Only;
    if (!makeOwnerOnlyFolder(_folder)) {
        qWarning().noquote() << QStringLiteral("Cannot create %1; another running copy would go "
                                               "unnoticed")
                                    .arg(QDir::toNativeSeparators(_folder));
        return Outcome::Only;
    }
    if (_lock.tryLock(0)) {
        _listen();
        return Outcome::Only;
    }
    if (_lock.error() == QLockFile::LockFailedError)
        return _askRunningCopy();
    qWarning().noquote() << QStringLiteral("Cannot write %1; another running copy would go "
                                           "unnoticed")
                                .arg(QDir::toNativeSeparators(_lock.fileName()));
    return Outcome::Only;
}

void SingleInstance::raiseOnRequest(QWindow &window)
{
    connect(this, &SingleInstance::raiseRequested, &window, [&window] {
        // showNormal() would also take a maximised window out of its maximised state.
        if (window.windowStates() & Qt::WindowMinimized)
            window.setWindowStates(window.windowStates() & ~Qt::WindowMinimized);
        window.raise();
        window.requestActivate();
    });
}

void SingleInstance::_listen()
{
    _server = new QLocalServer(this);
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    // A copy that crashed leaves its socket file behind; holding the lock makes it ours to clear.
    QLocalServer::removeServer(_serverName);
    if (!_server->listen(_serverName)) {
        // The lock still keeps later starts out; they only cannot bring this window forward.
        qWarning().noquote() << QStringLiteral("Cannot listen on %1 for later starts: %2")
                                    .arg(_serverName, _server->errorString());
        return;
    }
    connect(_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = _server->nextPendingConnection())
            _serve(socket);
    });
}

void SingleInstance::_serve(QLocalSocket *socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() >= maxLineLength)
                socket->abort();
            return;
        }
        if (socket->readLine(maxLineLength) == raiseRequest) {
            emit raiseRequested();
            socket->write(raisedAnswer);
        }
        socket->disconnectFromServer();
    });
}

SingleInstance::Outcome SingleInstance::_askRunningCopy()
{
    // The answer is awaited in a loop of its own: the running copy may be in this very process
    // (tests), and a blocking wait would keep it from answering.
    std::optional<Outcome> outcome;
    QEventLoop loop;
    const auto settle = [&](Outcome result) {
        if (outcome)
            return;
        outcome = result;
        loop.quit();
    };
    const auto readAnswer = [&](QLocalSocket &socket) {
        if (socket.canReadLine())
            settle(socket.readLine(maxLineLength) == raisedAnswer ? Outcome::OtherRaised
                                                                  : Outcome::OtherSilent);
    };

    QTimer timeout;
    timeout.setSingleShot(true);
    connect(&timeout, &QTimer::timeout, &loop, [&] { settle(Outcome::OtherSilent); });

    QLocalSocket socket;
    connect(&socket, &QLocalSocket::connected, &loop, [&] { socket.write(raiseRequest); });
    connect(&socket, &QLocalSocket::readyRead, &loop, [&] { readAnswer(socket); });
    connect(&socket, &QLocalSocket::errorOccurred, &loop, [&] {
        // The answer and the end of the connection may arrive together.
        readAnswer(socket);
        settle(Outcome::OtherSilent);
    });

    timeout.start(_answerTimeout);
    socket.connectToServer(_serverName);
    if (!outcome)
        loop.exec();
    return *outcome;
}
