#pragma once

#include "session_record.h"

#include <QCoroTask>
#include <QStringList>

#include <optional>

class CredentialStore;
class Session;
class PreferencesStore;

// Reads and saves the session record: its JSON text in the preferences store, the signed-in
// user's access token in the credential store under that user's id. The two are written in an
// order that never pairs one user's record with another user's token, whatever moment the
// program is stopped at: a record whose user has no token reads as signed out. Both stores must
// outlive the storage, and the storage must outlive the tasks it returns.
class SessionStorage {
public:
    // The key the session record has always been stored under: kept as it is, so that a store
    // written by an earlier version is read again.
    inline static const QString recordKey = QStringLiteral("tessomar_config");
    // Where a record that cannot be read is kept, so that the next save does not lose it.
    inline static const QString unreadableKey = QStringLiteral("tessomar_config.unreadable");

    SessionStorage(PreferencesStore &store, CredentialStore &credentials);

    // The stored record, with its user's token from the credential store unless the text still
    // holds one (from before tokens moved out); without a user when that user has no token.
    // Nothing when nothing is stored. Throws RecordError when the stored text is not JSON or has
    // a field of the wrong kind.
    QCoro::Task<std::optional<SessionRecord>> readStored();

    // readStored for the start-up restore: an unreadable record is kept under unreadableKey, one
    // line is logged and nothing is given, so the program goes on with the defaults.
    QCoro::Task<std::optional<SessionRecord>> restore();
    // Whether a restore met an unreadable record and started from the defaults.
    bool recordWasReset() const { return _recordWasReset; }
    // The last write of the record failed for want of room on the disk; until one succeeds.
    bool diskFull() const { return _diskFull; }

    // Stores `config` with `services` as its selection (written into `config`) and "access_token"
    // null in the text; the signed-in user's token goes to the credential store under the user's
    // id (cleared when the user has none). A failed write is logged, not thrown.
    void save(SessionRecord &config, const QStringList &services);
    void save(Session &config, const QStringList &services);

    // Sign-in: the user's token is in the credential store before the record names the user.
    // Completes once both are stored. `config` is held by a guarded pointer across the wait for
    // the credential store: a session gone by then (the program quitting) is left alone and
    // its record is not written.
    QCoro::Task<void> signIn(Session *config, std::shared_ptr<UserRecord> user,
                             QStringList services);
    // Sign-out: the user is gone from `config` at once; the token is removed for good before the
    // record stops naming the user. Completes once both are done; `config` as for signIn.
    QCoro::Task<void> signOut(Session *config, QStringList services);

private:
    // The record's text only, unless it is the text this storage wrote last; the token stays
    // where it is.
    void _storeRecord(const SessionRecord &config);
    // The user's token in the credential store, unless it is what was written there last.
    void _storeToken(const QString &userId, const std::optional<QString> &token);

    PreferencesStore &_store;
    CredentialStore &_credentials;
    bool _recordWasReset = false;
    bool _diskFull = false;
    // The record text this storage last wrote, and the token it last wrote, cleared or read, so
    // that a save of an unchanged session writes nothing again: the cap field and the phone
    // field save on every keystroke.
    std::optional<QString> _writtenRecord;
    struct WrittenToken {
        QString userId;
        std::optional<QString> token;
        bool operator==(const WrittenToken &) const = default;
    };
    std::optional<WrittenToken> _writtenToken;
};
