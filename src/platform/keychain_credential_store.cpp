/*
 * Keeps every token request in a queue and serves them one at a time against the system keychain,
 * in the order they were asked. _enqueue pushes a request and calls _startNext, which either
 * applies the front request in memory or starts one keychain job and records it in _running.
 * _jobFinished then pops that request, answers it and calls _startNext again. Reads and flushes
 * carry a promise that the awaiting coroutine waits on. After the first failed job, _memoryOnly
 * sends that request and every later one to the in-memory map.
 */
#include "keychain_credential_store.h"

#include <QCoroFuture>
#include <QtGlobal>

#include <qt6keychain/keychain.h>

KeychainCredentialStore::KeychainCredentialStore(const QString &service, const QString &key)
    : _service(service), _key(key)
{
}

KeychainCredentialStore::~KeychainCredentialStore()
{
    // A job in flight still has the keychain's answer coming; let it finish and go by itself.
    if (_running)
        _running->setAutoDelete(true);
    // A reader still waiting gets no token rather than a cancelled future.
    for (Request &request : _queue) {
        // Only reads and flushes carry a promise; queued writes and clears have none to finish.
        if (request.answer) {
            request.answer->addResult(std::nullopt);
            request.answer->finish();
        }
    }
}

QCoro::Task<std::optional<QString>> KeychainCredentialStore::readToken(const QString &userId)
{
    // The future is taken before the promise moves into the queue. The promise is started first
    // because, in memory-only mode, _enqueue answers it at once.
    auto answer = std::make_shared<QPromise<std::optional<QString>>>();
    QFuture<std::optional<QString>> future = answer->future();
    answer->start();
    _enqueue({Request::Kind::Read, userId, {}, std::move(answer)});
    co_return co_await future;
}

void KeychainCredentialStore::writeToken(const QString &userId, const QString &token)
{
    _enqueue({Request::Kind::Write, userId, token, {}});
}

void KeychainCredentialStore::clearToken(const QString &userId)
{
    _enqueue({Request::Kind::Clear, userId, {}, {}});
}

QCoro::Task<void> KeychainCredentialStore::flush()
{
    // A flush reaches the front only after every earlier request has been popped, so its in-memory
    // answer means they were all applied; the value it carries is ignored.
    auto answer = std::make_shared<QPromise<std::optional<QString>>>();
    QFuture<std::optional<QString>> future = answer->future();
    answer->start();
    _enqueue({Request::Kind::Flush, {}, {}, std::move(answer)});
    co_await future;
}

void KeychainCredentialStore::_enqueue(Request request)
{
    _queue.push_back(std::move(request));
    _startNext();
}

void KeychainCredentialStore::_startNext()
{
    // In-memory requests run back to back; the loop stops once a job is started and resumes from
    // _jobFinished.
    while (!_running && !_queue.empty()) {
        if (_memoryOnly || _queue.front().kind == Request::Kind::Flush) {
            _applyInMemory(_queue.front());
            _queue.pop_front();
            continue;
        }
        const Request &request = _queue.front();
        QKeychain::Job *job = nullptr;
        switch (request.kind) {
        case Request::Kind::Read:
            job = new QKeychain::ReadPasswordJob(_service);
            break;
        case Request::Kind::Write: {
            auto *write = new QKeychain::WritePasswordJob(_service);
            write->setTextData(request.token);
            job = write;
            break;
        }
        case Request::Kind::Clear:
            job = new QKeychain::DeletePasswordJob(_service);
            break;
        case Request::Kind::Flush:
            Q_UNREACHABLE();
        }
        // One entry per user, for example "access_token:u42" for user u42 with the default key.
        job->setKey(_entryOf(request.userId));
        // Without a fallback, a keychain failure comes back as a job error, which sends this and
        // every later request to the in-memory map.
        job->setInsecureFallback(false);
        // Deleted here, after its result is read.
        job->setAutoDelete(false);
        // With _context as receiver, the connection goes when the store does, so a job finishing
        // later cannot call into it.
        QObject::connect(job, &QKeychain::Job::finished, &_context,
                         [this](QKeychain::Job *finished) { _jobFinished(finished); });
        _running = job;
        job->start();
    }
}

void KeychainCredentialStore::_jobFinished(QKeychain::Job *job)
{
    Q_ASSERT(job == _running && !_queue.empty());
    Request request = std::move(_queue.front());
    _queue.pop_front();
    _running = nullptr;
    // deleteLater rather than delete: the job's error and text are still read below.
    job->deleteLater();

    const QKeychain::Error error = job->error();
    // A missing entry is success for a read (no token) and a clear (nothing to remove), but a
    // failure for a write.
    const bool succeeded = error == QKeychain::NoError || (error == QKeychain::EntryNotFound &&
                                                           request.kind != Request::Kind::Write);
    if (succeeded) {
        // Only reads get here with a promise, since flushes never become jobs, so the cast below
        // holds.
        if (request.answer) {
            std::optional<QString> token;
            if (error == QKeychain::NoError)
                token = static_cast<QKeychain::ReadPasswordJob *>(job)->textData();
            request.answer->addResult(token);
            request.answer->finish();
        }
    } else {
        // The failed request is redone in memory; a read of a token held only in the keychain then
        // answers nullopt.
        _fallBackToMemory(job->errorString());
        _applyInMemory(request);
    }
    _startNext();
}

void KeychainCredentialStore::_applyInMemory(const Request &request)
{
    switch (request.kind) {
    case Request::Kind::Read: {
        const auto found = _memoryTokens.find(request.userId);
        request.answer->addResult(found == _memoryTokens.end() ? std::nullopt
                                                               : std::optional(found->second));
        request.answer->finish();
        break;
    }
    case Request::Kind::Write:
        _memoryTokens[request.userId] = request.token;
        break;
    case Request::Kind::Clear:
        _memoryTokens.erase(request.userId);
        break;
    case Request::Kind::Flush:
        // Everything asked before it is done.
        request.answer->addResult(std::nullopt);
        request.answer->finish();
        break;
    }
}

void KeychainCredentialStore::_fallBackToMemory(const QString &reason)
{
    // The warning is written once per run.
    if (_memoryOnly)
        return;
    _memoryOnly = true;
    qWarning().noquote()
        << QStringLiteral(
               "The system keychain cannot be reached (%1): the access token is kept in memory "
               "for this run only, and you will have to sign in again after a restart.")
               .arg(reason);
}
