/*
 * Moves the session record between the preferences store and the running program, with the access
 * token kept only in the credential store. Reading parses the stored text, then fetches the named
 * user's token; saving writes the token before the text, which always carries a null token. Both
 * directions remember the last text and token they saw, so repeated saves of an unchanged session
 * touch neither store.
 */
#include "session_storage.h"

#include "credential_store.h"
#include "json.h"
#include "session.h"
#include "json_reader.h"
#include "platform_logging.h"
#include "preferences_store.h"

#include <QPointer>
#include <QtGlobal>

namespace {

// Parser errors are rethrown as RecordError so that callers catch one kind for every unreadable
// record.
SessionRecord parseRecord(const QString &text)
{
    Json object;
    try {
        object = JsonReader::parse(text.toUtf8());
    } catch (const JsonReader::Error &error) {
        // Its message never quotes the text, which may hold a token.
        throw RecordError(error.what());
    }
    return SessionRecord::fromJson(object);
}

// The backup of an unreadable record must not keep a token in the clear; a record that is at least
// JSON loses its inline token, anything else is kept as it was found.
QString withoutInlineToken(const QString &text)
{
    Json object;
    try {
        object = JsonReader::parse(text.toUtf8());
    } catch (const JsonReader::Error &) {
        return text;
    }
    if (!object.is_object() || !object.contains("userInfo") || !object["userInfo"].is_object())
        return text;
    Json &user = object["userInfo"];
    if (!user.contains("access_token") || user["access_token"].is_null())
        return text;
    // For example, {"userInfo":{"access_token":"abc"}} is backed up as
    // {"userInfo":{"access_token":null}}, with the other fields untouched.
    user["access_token"] = nullptr;
    return QString::fromStdString(object.dump());
}

// The record's value as text, whatever kind it was stored as.
std::optional<QString> storedText(PreferencesStore &store)
{
    try {
        return store.getString(SessionStorage::recordKey);
    } catch (const PreferencesError &) {
        // getString refuses a value stored as an integer, so the integer is read and turned into
        // its decimal text for the backup.
        const std::optional<qint64> number = store.getInt(SessionStorage::recordKey);
        return number ? std::optional(QString::number(*number)) : std::nullopt;
    }
}

} // namespace

SessionStorage::SessionStorage(PreferencesStore &store, CredentialStore &credentials)
    : _store(store), _credentials(credentials)
{
}

QCoro::Task<std::optional<SessionRecord>> SessionStorage::readStored()
{
    const std::optional<QString> text = _store.getString(recordKey);
    if (!text)
        co_return std::nullopt;
    SessionRecord config = parseRecord(*text);
    // Set only after the parse succeeded. A stored text still holding a token cannot equal what
    // _storeRecord writes, so the first save rewrites it without the token.
    _writtenRecord = *text;
    // A token still inline in the text is used as it is; only a missing one is looked up under the
    // user's id.
    if (config.userInfo && !config.userInfo->accessToken) {
        config.userInfo->accessToken = co_await _credentials.readToken(config.userInfo->userId);
        _writtenToken = WrittenToken{config.userInfo->userId, config.userInfo->accessToken};
        // No token of this user: whatever happened between the two writes, never someone
        // else's token under this user's name.
        if (!config.userInfo->accessToken)
            config.userInfo.reset();
    }
    co_return config;
}

QCoro::Task<std::optional<SessionRecord>> SessionStorage::restore()
{
    std::string failure;
    try {
        co_return co_await readStored();
    } catch (const RecordError &error) {
        failure = error.what();
    } catch (const PreferencesError &error) {
        // Not even a text: an integer stored under the record's key.
        failure = error.what();
    }
    _recordWasReset = true;
    if (const std::optional<QString> text = storedText(_store))
        _store.setString(unreadableKey, withoutInlineToken(*text));
    qCWarning(lcStore).noquote()
        << QStringLiteral(
               "The stored session record cannot be read (%1); it is kept under \"%2\" and the "
               "program starts with the defaults.")
               .arg(QString::fromStdString(failure), unreadableKey);
    co_return std::nullopt;
}

void SessionStorage::save(SessionRecord &config, const QStringList &services)
{
    config.selectedService = services.join(u',');

    // Token before text, so the record never names a user whose token has not been written yet;
    // with nobody signed in the credential store is left alone.
    if (config.userInfo)
        _storeToken(config.userInfo->userId, config.userInfo->accessToken);

    _storeRecord(config);
}

void SessionStorage::_storeToken(const QString &userId, const std::optional<QString> &token)
{
    const WrittenToken written{userId, token};
    // Same user and same token as the last write, read or clear: nothing to do. A change of
    // either, e.g. a new user with no token, goes through.
    if (_writtenToken == written)
        return;
    if (token)
        _credentials.writeToken(userId, *token);
    else
        _credentials.clearToken(userId);
    _writtenToken = written;
}

void SessionStorage::_storeRecord(const SessionRecord &config)
{
    Json object = config.toJson();
    if (object["userInfo"].is_object())
        object["userInfo"]["access_token"] = nullptr;
    const QString text = QString::fromStdString(object.dump());
    if (_writtenRecord == text)
        return;
    try {
        _store.setString(recordKey, text);
        // The text is remembered only after a write that succeeded, so a failed write is tried
        // again at the next save.
        _writtenRecord = text;
        _diskFull = false;
    } catch (const PreferencesError &error) {
        // diskFull holds the last attempt's state: a success clears it, and a failure sets it only
        // when the store reports a full disk.
        _diskFull = error.diskFull();
        qCWarning(lcStore).noquote() << QStringLiteral("The session could not be saved: %1")
                                    .arg(QString::fromUtf8(error.what()));
    }
}

void SessionStorage::save(Session &config, const QStringList &services)
{
    config.setSelectedService(services.join(u','));
    // The record overload works on a copy; the selection was already set on the session so that
    // the session keeps it too.
    SessionRecord record = config.value();
    save(record, services);
}

QCoro::Task<void> SessionStorage::signIn(Session *config, std::shared_ptr<UserRecord> user,
                                         QStringList services)
{
    const QPointer<Session> session(config);
    _storeToken(user->userId, user->accessToken);
    // Waiting for the flush makes the token durable before the session names the user and its
    // record is written.
    co_await _credentials.flush();
    if (!session)
        co_return;
    session->setUserInfo(std::move(user));
    session->setSelectedService(services.join(u','));
    _storeRecord(session->value());
}

QCoro::Task<void> SessionStorage::signOut(Session *config, QStringList services)
{
    const QPointer<Session> session(config);
    const std::shared_ptr<UserRecord> user = session->userInfo();
    // The user leaves the session before any waiting, so the screens show signed out at once.
    session->setUserInfo(nullptr);
    if (user)
        _storeToken(user->userId, std::nullopt);
    co_await _credentials.flush();
    if (!session)
        co_return;
    session->setSelectedService(services.join(u','));
    _storeRecord(session->value());
}
