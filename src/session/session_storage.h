#pragma once

#include "dev_config.h"

#include <QCoroTask>
#include <QStringList>

class CredentialStore;
class PreferencesStore;

// Reads and saves the session record: its JSON text in the preferences store, the signed-in
// user's access token in the credential store. Both stores must outlive the storage, and the
// storage must outlive the tasks it returns.
class SessionStorage {
public:
    inline static const QString recordKey = QStringLiteral("tessomar_config");
    // Where a record that cannot be read is kept, so that the next save does not lose it.
    inline static const QString unreadableKey = QStringLiteral("tessomar_config.unreadable");

    SessionStorage(PreferencesStore &store, CredentialStore &credentials);

    // The stored record, with the token from the credential store unless the text still holds
    // one; nothing when nothing is stored. Throws RecordError when the stored text is not JSON or
    // has a field of the wrong kind.
    QCoro::Task<std::optional<DevConfig>> readStored();

    // readStored for the start-up restore: an unreadable record is kept under unreadableKey, one
    // line is logged and nothing is given, so the program goes on with the defaults.
    QCoro::Task<std::optional<DevConfig>> restore();

    // Stores `config` with `services` as its selection (written into `config`), the token in the
    // credential store (cleared when there is none) and "access_token" null in the text. A failed
    // write is logged, not thrown.
    void save(DevConfig &config, const QStringList &services);

private:
    PreferencesStore &_store;
    CredentialStore &_credentials;
};
