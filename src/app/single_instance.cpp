#include "single_instance.h"

#include "owner_only_folder.h"
#include "platform_logging.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>
#include <QWindow>

#include <optional>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

// Why nothing can be written in `folder` (read-only, full), in the system's words.
QString whyNotWritable(const QString &folder)
{
    QTemporaryFile probe(folder + QStringLiteral("/instance.lock.XXXXXX"));
    if (!probe.open())
        return probe.errorString();
    // About what a lock file holds.
    const QByteArray bytes(64, '\n');
    if (probe.write(bytes) != bytes.size() || !probe.flush())
        return probe.errorString();
    return QStringLiteral("unknown reason");
}

// Why `folder` cannot be made: the nearest existing ancestor is no folder, or cannot be written.
QString whyNoFolder(const QString &folder)
{
    QFileInfo nearest(folder);
    while (!nearest.exists() && nearest.absolutePath() != nearest.absoluteFilePath())
        nearest.setFile(nearest.absolutePath());
    if (!nearest.isDir())
        return QStringLiteral("%1 is not a folder")
            .arg(QDir::toNativeSeparators(nearest.absoluteFilePath()));
    return whyNotWritable(nearest.absoluteFilePath());
}

enum class TakeOver { Done, HeldByRunningCopy, Failed };

// Whatever the lock file holds (nothing, garbage, a pid now used by another program), or even a
// folder in its place, it is stale unless a running copy still holds the system lock on it.
TakeOver takeOverStaleLock(QLockFile &lock, QString &problem)
{
#ifdef Q_OS_UNIX
    const QByteArray path = QFile::encodeName(lock.fileName());
    const auto failed = [&problem](int error) {
        problem = QString::fromLocal8Bit(std::strerror(error));
        return TakeOver::Failed;
    };
    const auto removeEntry = [&](bool folder) {
        return (folder ? ::rmdir(path.constData()) : ::unlink(path.constData())) == 0 ||
               errno == ENOENT;
    };
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return TakeOver::Done;
        // Not even its owner may read it, or a link: a copy of this program never leaves it so.
        struct stat entry {};
        if (::lstat(path.constData(), &entry) != 0)
            return errno == ENOENT ? TakeOver::Done : failed(errno);
        return removeEntry(S_ISDIR(entry.st_mode)) ? TakeOver::Done : failed(errno);
    }
    TakeOver result = TakeOver::Done;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        result = errno == EWOULDBLOCK ? TakeOver::HeldByRunningCopy : failed(errno);
    } else {
        // Another start may have taken it over meanwhile and made a new one under the same name:
        // only the entry held here goes.
        struct stat held {};
        struct stat now {};
        const bool same = ::fstat(fd, &held) == 0 && ::lstat(path.constData(), &now) == 0 &&
                          held.st_dev == now.st_dev && held.st_ino == now.st_ino;
        if (same && !removeEntry(S_ISDIR(held.st_mode)))
            result = failed(errno);
    }
    ::close(fd);
    return result;
#else
    if (lock.removeStaleLockFile() || !QFileInfo::exists(lock.fileName()))
        return TakeOver::Done;
    problem = QStringLiteral("it cannot be removed");
    return QFileInfo(lock.fileName()).isDir() ? TakeOver::Failed : TakeOver::HeldByRunningCopy;
#endif
}

// A copy of this program leaves a plain file (or, hand-made, a folder) as its lock. Anything else
// in its place (a named pipe, a socket, a device) is nobody's lock, and reading it to learn whose
// it is would wait for a writer that never comes: it goes. False with the reason when it stays.
bool removeOddLockEntry(const QString &lockFile, QString &problem)
{
#ifdef Q_OS_UNIX
    const QByteArray path = QFile::encodeName(lockFile);
    struct stat entry {};
    if (::lstat(path.constData(), &entry) != 0 || S_ISREG(entry.st_mode) || S_ISDIR(entry.st_mode))
        return true;
    if (::unlink(path.constData()) == 0 || errno == ENOENT)
        return true;
    problem = QString::fromLocal8Bit(std::strerror(errno));
    return false;
#else
    Q_UNUSED(lockFile);
    Q_UNUSED(problem);
    return true;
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
    if (!makeOwnerOnlyFolder(_folder))
        return _unguarded(QStringLiteral("Cannot create %1: %2")
                              .arg(QDir::toNativeSeparators(_folder), whyNoFolder(_folder)));
    if (QString problem; !removeOddLockEntry(_lock.fileName(), problem))
        return _unguarded(QStringLiteral("Cannot remove %1, which is no lock file: %2")
                              .arg(QDir::toNativeSeparators(_lock.fileName()), problem));
    // A stale lock is taken over once: failing again, the lock is another start's that won.
    for (bool tookOver = false;; tookOver = true) {
        if (_tryLock()) {
            _listen();
            return Outcome::Only;
        }
        const QString lockFile = QDir::toNativeSeparators(_lock.fileName());
        if (_lock.error() != QLockFile::LockFailedError)
            return _unguarded(
                QStringLiteral("Cannot write %1: %2").arg(lockFile, whyNotWritable(_folder)));
        const Outcome answer = _askRunningCopy();
        if (answer == Outcome::OtherRaised || tookOver)
            return answer;
        QString problem;
        switch (takeOverStaleLock(_lock, problem)) {
        case TakeOver::Done:
            break;
        case TakeOver::HeldByRunningCopy:
            return Outcome::OtherSilent;
        case TakeOver::Failed:
            return _unguarded(
                QStringLiteral("Cannot take over the stale %1: %2").arg(lockFile, problem));
        }
    }
}

bool SingleInstance::_tryLock()
{
#ifdef Q_OS_UNIX
    // Made for the owner only, like everything else in the folder.
    const mode_t umask = ::umask(0077);
    const bool locked = _lock.tryLock(0);
    ::umask(umask);
    return locked;
#else
    return _lock.tryLock(0);
#endif
}

SingleInstance::Outcome SingleInstance::_unguarded(const QString &problem)
{
    qCWarning(lcStore).noquote()
        << QStringLiteral("%1; another running copy would go unnoticed").arg(problem);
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
        qCWarning(lcStore).noquote() << QStringLiteral("Cannot listen on %1 for later starts: %2")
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
