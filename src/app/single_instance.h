#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <chrono>

class QLocalServer;
class QLocalSocket;
class QWindow;

// One running copy per application-data folder. The preferences store there admits one writer at
// a time, so a second copy would make every write of the first wait and fail. A lock file in the
// folder says which copy runs (a copy that crashed does not count); that copy listens on a local
// server so a later start can bring its window forward instead of starting.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Outcome {
        Only,        // this copy holds the lock and answers later starts
        OtherRaised, // another copy runs and brought its window forward
        OtherSilent, // another copy holds the lock but did not answer in time
    };
    Q_ENUM(Outcome)

    // The application-data folder (the names must be set first) and the server named after it.
    explicit SingleInstance(QObject *parent = nullptr);
    // An empty `serverName` is derived from the user and `folder`.
    explicit SingleInstance(const QString &folder, const QString &serverName = QString(),
                            QObject *parent = nullptr);
    ~SingleInstance() override;

    // Before the preferences store is opened. Missing folders are made, open to their owner only,
    // and the lock file is readable by its owner only. A lock no running copy holds (left by a
    // crash or a power cut, whatever it holds, even a folder in its place) is taken over. When the
    // lock cannot be written or taken over at all, this copy starts unguarded with a warning that
    // gives the system's reason (a read-only folder, a full disk).
    Outcome tryToBeTheOnlyOne();

    // A request from a later start shows `window` again, keeping a maximised window maximised.
    void raiseOnRequest(QWindow &window);

    // How long a later start waits for the running copy's answer.
    void setAnswerTimeout(std::chrono::milliseconds timeout) { _answerTimeout = timeout; }

    QString lockFilePath() const { return _lock.fileName(); }
    QString serverName() const { return _serverName; }

    // Per user and folder, so neither two users nor two folders of one user share it.
    static QString serverNameFor(const QString &folder);

signals:
    void raiseRequested();

private:
    bool _tryLock();
    Outcome _askRunningCopy();
    Outcome _unguarded(const QString &problem);
    void _listen();
    void _serve(QLocalSocket *socket);

    QString _folder;
    QString _serverName;
    QLockFile _lock;
    QLocalServer *_server = nullptr;
    std::chrono::milliseconds _answerTimeout{3000};
};
