#pragma once

#include "credential_store.h"

#include <QObject>
#include <QPromise>

#include <deque>
#include <map>
#include <memory>

namespace QKeychain {
class Job;
}

// The access tokens in the system keychain, one entry per user ("<key>:<user id>"). Reads, writes,
// clears and flushes run one at a time in the order they were asked, so the last save wins and a
// read sees every earlier write. When the keychain cannot be reached the tokens are kept in
// memory for this run only (one warning on standard error); they are never written anywhere in
// the clear.
class KeychainCredentialStore : public CredentialStore {
public:
    explicit KeychainCredentialStore(const QString &service = QStringLiteral("Tallyvane"),
                                     const QString &key = QStringLiteral("access_token"));
    ~KeychainCredentialStore() override;
    KeychainCredentialStore(const KeychainCredentialStore &) = delete;
    KeychainCredentialStore &operator=(const KeychainCredentialStore &) = delete;

    QCoro::Task<std::optional<QString>> readToken(const QString &userId) override;
    void writeToken(const QString &userId, const QString &token) override;
    void clearToken(const QString &userId) override;
    QCoro::Task<void> flush() override;

    // False from the first keychain failure on, for the rest of the run.
    bool keychainReachable() const { return !_memoryOnly; }

private:
    struct Request {
        enum class Kind { Read, Write, Clear, Flush };
        Kind kind;
        QString userId;
        QString token;
        std::shared_ptr<QPromise<std::optional<QString>>> answer;
    };

    void _enqueue(Request request);
    void _startNext();
    void _jobFinished(QKeychain::Job *job);
    void _applyInMemory(const Request &request);
    void _fallBackToMemory(const QString &reason);

    QString _service;
    QString _key;
    QObject _context; // receives the jobs' signals; disconnects them when the store goes
    std::deque<Request> _queue;
    QKeychain::Job *_running = nullptr;
    bool _memoryOnly = false;
    QString _entryOf(const QString &userId) const { return _key + u':' + userId; }

    std::map<QString, QString> _memoryTokens;
};
