// Helper of tst_session_crash: runs a session (sign-in, saves, sign-out, another sign-in)
// against a real preferences file and the real keychain, and kills itself with SIGKILL at a
// chosen save moment, so that the test can restart on whatever the crash left behind.
//
//   session_crash_driver <folder> run <killPoint>
//       Kill point 2m-1 is just before save moment m is handed on, 2m just after: the record's
//       row is committed, or the keychain job is queued (not finished). Without a kill (0 or past
//       the last point) the keychain is flushed, as the program does when it quits, and one line
//       per kill point ("<n> <label>") is printed, then "done".
//   session_crash_driver <folder> check
//       Prints what a restart reads: "signed-out" or "signed-in <user id> <token>".

#include "session.h"
#include "keychain_credential_store.h"
#include "session_storage.h"
#include "sqlite_preferences_store.h"
#include "wait_for_task.h"

#include <QCoreApplication>
#include <QDir>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

const QStringList services{QStringLiteral("T"), QStringLiteral("P"), QStringLiteral("F")};

// Counts the save moments and dies at the chosen one.
class KillSwitch {
public:
    explicit KillSwitch(int killPoint) : _killPoint(killPoint) {}

    // Names the moments that follow in the labels.
    void setPhase(const QString &phase) { _phase = phase; }

    template <typename Forward> void moment(const QString &operation, Forward forward)
    {
        _pass(QStringLiteral("before %1, %2").arg(operation, _phase));
        forward();
        _pass(QStringLiteral("after %1, %2").arg(operation, _phase));
    }

    const QStringList &passed() const { return _passed; }

private:
    void _pass(const QString &label)
    {
        _passed.append(label);
        // SIGKILL: no handler, no destructor, no flush of anything still queued.
        if (_passed.size() == _killPoint)
            ::kill(::getpid(), SIGKILL);
    }

    int _killPoint;
    QString _phase;
    QStringList _passed;
};

class CountingPreferencesStore : public PreferencesStore {
public:
    CountingPreferencesStore(PreferencesStore &store, KillSwitch &killSwitch)
        : _store(store), _killSwitch(killSwitch)
    {
    }

    std::optional<QString> getString(const QString &key) override { return _store.getString(key); }
    std::optional<qint64> getInt(const QString &key) override { return _store.getInt(key); }
    void setString(const QString &key, const QString &value) override
    {
        if (key != SessionStorage::recordKey) {
            _store.setString(key, value);
            return;
        }
        _killSwitch.moment(QStringLiteral("record write"), [&] { _store.setString(key, value); });
    }
    void setInt(const QString &key, qint64 value) override { _store.setInt(key, value); }
    void remove(const QString &key) override { _store.remove(key); }
    bool claim(const QString &key, const QString &value, const QStringList &takenBy) override
    {
        return _store.claim(key, value, takenBy);
    }
    std::optional<QString> getCachedAnswer(const QString &orderId) override
    {
        return _store.getCachedAnswer(orderId);
    }
    void setCachedAnswer(const QString &orderId, const QString &json) override
    {
        _store.setCachedAnswer(orderId, json);
    }

private:
    PreferencesStore &_store;
    KillSwitch &_killSwitch;
};

class CountingCredentialStore : public CredentialStore {
public:
    CountingCredentialStore(CredentialStore &credentials, KillSwitch &killSwitch)
        : _credentials(credentials), _killSwitch(killSwitch)
    {
    }

    QCoro::Task<std::optional<QString>> readToken(const QString &userId) override
    {
        return _credentials.readToken(userId);
    }
    void writeToken(const QString &userId, const QString &token) override
    {
        _killSwitch.moment(QStringLiteral("token write ") + userId,
                           [&] { _credentials.writeToken(userId, token); });
    }
    void clearToken(const QString &userId) override
    {
        _killSwitch.moment(QStringLiteral("token clear ") + userId,
                           [&] { _credentials.clearToken(userId); });
    }
    QCoro::Task<void> flush() override { return _credentials.flush(); }

private:
    CredentialStore &_credentials;
    KillSwitch &_killSwitch;
};

std::shared_ptr<UserRecord> user(const QString &userId, const QString &token)
{
    return std::make_shared<UserRecord>(UserRecord{QStringLiteral("User ") + userId, userId, token});
}

int run(PreferencesStore &preferences, KeychainCredentialStore &keychain, int killPoint)
{
    KillSwitch killSwitch(killPoint);
    CountingPreferencesStore store(preferences, killSwitch);
    CountingCredentialStore credentials(keychain, killSwitch);
    Session config;
    SessionStorage storage(store, credentials);

    killSwitch.setPhase(QStringLiteral("sign-in 10001"));
    waitForTask(
        storage.signIn(&config, user(QStringLiteral("10001"), QStringLiteral("tok-a")), services));
    killSwitch.setPhase(QStringLiteral("phone save"));
    config.setPhone(QStringLiteral("0901234567"));
    storage.save(config, services);
    killSwitch.setPhase(QStringLiteral("cap save"));
    config.setMaxVazaZoro(3000000.0);
    storage.save(config, services);
    killSwitch.setPhase(QStringLiteral("sign-out"));
    waitForTask(storage.signOut(&config, services));
    killSwitch.setPhase(QStringLiteral("sign-in 10002"));
    waitForTask(
        storage.signIn(&config, user(QStringLiteral("10002"), QStringLiteral("tok-b")), services));
    killSwitch.setPhase(QStringLiteral("selection save"));
    storage.save(config, {QStringLiteral("F")});

    waitForTask(keychain.flush());
    // Kept in memory only, the tokens would vanish with the process and prove nothing.
    if (!keychain.keychainReachable()) {
        std::printf("keychain unreachable\n");
        return 1;
    }
    for (qsizetype i = 0; i < killSwitch.passed().size(); ++i)
        std::printf("%lld %s\n", qlonglong(i + 1), qUtf8Printable(killSwitch.passed()[i]));
    std::printf("done\n");
    return 0;
}

int check(PreferencesStore &store, KeychainCredentialStore &keychain)
{
    SessionStorage storage(store, keychain);
    const std::optional<SessionRecord> stored = waitForTask(storage.readStored());
    if (!keychain.keychainReachable()) {
        std::printf("keychain unreachable\n");
        return 1;
    }
    if (stored && stored->userInfo)
        std::printf("signed-in %s %s\n", qUtf8Printable(stored->userInfo->userId),
                    qUtf8Printable(stored->userInfo->accessToken.value_or(QString())));
    else
        std::printf("signed-out\n");
    return 0;
}

int usage()
{
    std::fprintf(stderr, "usage: session_crash_driver <folder> run <killPoint>\n"
                         "       session_crash_driver <folder> check\n");
    return 64;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 3)
        return usage();
    const QString mode = arguments[2];
    bool numeric = false;
    const int killPoint = arguments.size() == 4 ? arguments[3].toInt(&numeric) : 0;
    if (!(mode == u"check" && arguments.size() == 3) &&
        !(mode == u"run" && numeric && killPoint >= 0))
        return usage();

    try {
        SqlitePreferencesStore::OpenedStore opened = SqlitePreferencesStore::open(
            QDir(arguments[1]).filePath(QStringLiteral("preferences.sqlite3")));
        // A row is committed whole or not at all: a file found damaged after a kill is a fault.
        if (!opened.movedAsideTo.isEmpty()) {
            std::printf("damaged, moved aside to %s\n", qUtf8Printable(opened.movedAsideTo));
            return 1;
        }
        KeychainCredentialStore keychain(QStringLiteral(SESSION_CRASH_KEYCHAIN_SERVICE));
        if (mode == u"check")
            return check(*opened.store, keychain);
        return run(*opened.store, keychain, killPoint);
    } catch (const std::exception &error) {
        std::printf("failed: %s\n", error.what());
        return 1;
    }
}
