/*
 * Tests SessionStorage, which keeps the session record as JSON text in a preferences store and
 * each user's token in a credential store keyed by user id. Saving removes the token from the
 * record text, puts it in the credential store, and fills selectedService from the services list.
 * Reading puts the token back from the credential store unless the record text still holds one
 * inline. signIn and signOut order their two writes around the record, save skips writes whose
 * content has not changed, and a record that cannot be read is copied under unreadableKey, with
 * any inline token nulled, before restore gives nothing.
 */
#include "json.h"
#include "session.h"
#include "fake_credential_store.h"
#include "memory_preferences_store.h"
#include "session_storage.h"
#include "wait_for_task.h"

#include <QTest>

namespace {

// Every user built here has name An and id 7, so rows differ only in the token.
std::shared_ptr<UserRecord> user(std::optional<QString> token)
{
    return std::make_shared<UserRecord>(
        UserRecord{QStringLiteral("An"), QStringLiteral("7"), std::move(token)});
}

const QStringList defaultServices{"T", "P", "F"};

// Drives the coroutine to its result so that tests can compare plain values.
std::optional<SessionRecord> waitFor(QCoro::Task<std::optional<SessionRecord>> task)
{
    return waitForTask(std::move(task));
}

} // namespace

class TestSessionStorage : public QObject {
    Q_OBJECT

    MemoryPreferencesStore _store;
    // The tokens map is keyed by user id, and the operations list logs each write and clear.
    FakeCredentialStore _credentials;
    // Made again for each test: it remembers the token it wrote.
    std::optional<SessionStorage> _storage;

    // Raw text under the record key, absent when nothing has been saved.
    std::optional<QString> storedText() { return _store.getString(SessionStorage::recordKey); }
    std::optional<SessionRecord> readStored() { return waitFor(_storage->readStored()); }

private slots:
    // Each test starts with empty stores and a new storage built on them, so no token remembered
    // from an earlier test carries over.
    void init()
    {
        _storage.reset();
        _store = MemoryPreferencesStore();
        _credentials = FakeCredentialStore();
        _storage.emplace(_store, _credentials);
    }

    void nothingStoredGivesNothing()
    {
        QCOMPARE(readStored(), std::nullopt);
        QCOMPARE(waitFor(_storage->restore()), std::nullopt);
        // Reading and restoring an empty store must not write anything.
        QVERIFY(_store.values.isEmpty());
    }

    void tokenGoesToTheCredentialStore()
    {
        SessionRecord config;
        config.flavor = QStringLiteral("prod");
        config.userInfo = user(QStringLiteral("tok-1"));
        config.phone = QStringLiteral("0901234567");
        // The services list is joined with commas into selectedService.
        _storage->save(config, defaultServices);

        QCOMPARE(
            storedText(),
            R"({"flavor":"prod","userInfo":{"user_name":"An","access_token":null,"user_id":"7"},)"
            R"("phone":"0901234567","maxVazaZoro":2000000.0,"selectedService":"T,P,F"})");
        // The token goes under the user id 7, while the record text holds access_token as null.
        QCOMPARE(_credentials.tokens, (QMap<QString, QString>{{"7", "tok-1"}}));
        // The record in memory keeps its token and takes the selection.
        QCOMPARE(config.userInfo->accessToken, QStringLiteral("tok-1"));
        QCOMPARE(config.selectedService, QStringLiteral("T,P,F"));

        const auto read = readStored();
        QVERIFY(read && read->userInfo);
        QCOMPARE(read->userInfo->accessToken, QStringLiteral("tok-1"));
        QCOMPARE(read->userInfo->userId, QStringLiteral("7"));
        QCOMPARE(read->phone, QStringLiteral("0901234567"));
        QCOMPARE(read->selectedService, QStringLiteral("T,P,F"));
    }

    // A token left inline in the record text wins over the credential store's entry for the same
    // user.
    void inlineTokenIsUsedThenMovedOut()
    {
        _store.setString(
            SessionStorage::recordKey,
            R"({"flavor":"prod","userInfo":{"user_name":"An","access_token":"old-inline","user_id":7},)"
            R"("phone":"0901","maxVazaZoro":2500000.0,"selectedService":"F,T"})");
        _credentials.tokens.insert(QStringLiteral("7"), QStringLiteral("from-keychain"));

        auto read = readStored();
        QVERIFY(read && read->userInfo);
        QCOMPARE(read->userInfo->accessToken, QStringLiteral("old-inline"));

        // This save moves the inline token into the credential store, replacing from-keychain, and
        // writes the numeric id 7 as the text "7".
        _storage->save(*read, {"F", "T"});
        QCOMPARE(_credentials.tokens.value(QStringLiteral("7")), QStringLiteral("old-inline"));
        QVERIFY(!storedText()->contains(QStringLiteral("old-inline")));
        QCOMPARE(
            storedText(),
            R"({"flavor":"prod","userInfo":{"user_name":"An","access_token":null,"user_id":"7"},)"
            R"("phone":"0901","maxVazaZoro":2500000.0,"selectedService":"F,T"})");
        // After the move, the token is supplied by the credential store.
        QCOMPARE(readStored()->userInfo->accessToken, QStringLiteral("old-inline"));
    }

    void credentialEntryFollowsTheUser_data()
    {
        QTest::addColumn<std::shared_ptr<UserRecord>>("signedIn"); // null: signed out
        QTest::addColumn<std::optional<QString>>("entry");
        QTest::addColumn<QString>("storedUser");
        // Signing out removes the entry for user 7 and stores userInfo as null.
        QTest::newRow("signed out: the token is gone for good")
            << std::shared_ptr<UserRecord>() << std::optional<QString>() << "null";
        QTest::newRow("user without token")
            << user(std::nullopt) << std::optional<QString>()
            << R"({"user_name":"An","access_token":null,"user_id":"7"})";
        // A blank token is kept in the credential store as an empty entry, not treated as no
        // token.
        QTest::newRow("user with blank token")
            << user(QStringLiteral("")) << std::optional<QString>(QStringLiteral(""))
            << R"({"user_name":"An","access_token":null,"user_id":"7"})";
    }

    void credentialEntryFollowsTheUser()
    {
        QFETCH(std::shared_ptr<UserRecord>, signedIn);
        QFETCH(std::optional<QString>, entry);
        QFETCH(QString, storedUser);

        Session config;
        config.setPhone(QStringLiteral("0901"));
        config.setMaxVazaZoro(3000000.0);
        // User 7 first signs in with tok-1, so every row replaces an existing entry.
        waitForTask(_storage->signIn(&config, user(QStringLiteral("tok-1")), {"P"}));
        if (signedIn)
            waitForTask(_storage->signIn(&config, signedIn, {"P"}));
        else
            waitForTask(_storage->signOut(&config, {"P"}));

        QCOMPARE(_credentials.tokens.contains(QStringLiteral("7")), entry.has_value());
        if (entry)
            QCOMPARE(_credentials.tokens.value(QStringLiteral("7")), *entry);
        const Json stored = Json::parse(storedText()->toStdString());
        QCOMPARE(QString::fromStdString(stored["userInfo"].dump()), storedUser);
        // Signing in and out keep the phone, the cap and the selection that the Session held.
        QVERIFY(stored["phone"] == "0901");
        QVERIFY(stored["maxVazaZoro"] == 3000000.0);
        QVERIFY(stored["selectedService"] == "P");
    }

    // Whenever the program stops, the record never names a user whose token is not yet stored,
    // and never keeps naming a user whose token is already gone.
    // The cap and the phone fields save on every keystroke: what did not change is not written
    // again, neither to the keychain nor to the store.
    void saveWritesOnlyWhatChanged_data()
    {
        QTest::addColumn<QString>("change"); // what differs from the first save
        QTest::addColumn<QStringList>("keychainWrites");
        QTest::addColumn<int>("recordWrites");

        QTest::newRow("nothing: nothing written") << "" << QStringList() << 0;
        QTest::newRow("the cap: the record only") << "cap" << QStringList() << 1;
        QTest::newRow("the selection: the record only") << "selection" << QStringList() << 1;
        // A new token rewrites only the credential entry; the record text stays the same because
        // the token never appears in it.
        QTest::newRow("the token: the token, the record unchanged")
            << "token" << QStringList{"write 7=tok-2"} << 0;
        // After a reload, the token read back counts as already stored.
        QTest::newRow("a token read back from the keychain is not written back")
            << "restored" << QStringList() << 0;
    }

    void saveWritesOnlyWhatChanged()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, keychainWrites);
        QFETCH(int, recordWrites);

        SessionRecord config;
        config.userInfo = user(QStringLiteral("tok-1"));
        _storage->save(config, defaultServices);
        if (change == u"restored") {
            // Another run of the program: what it reads it does not write again.
            _storage.emplace(_store, _credentials);
            config = *readStored();
        }
        // The logs are cleared so that only the second save is counted.
        _credentials.operations.clear();
        _store.writes.clear();

        QStringList services = defaultServices;
        if (change == u"cap")
            config.cap = 1500000.0;
        else if (change == u"selection")
            services = QStringList{"F"};
        else if (change == u"token")
            config.userInfo = user(QStringLiteral("tok-2"));
        _storage->save(config, services);

        QCOMPARE(_credentials.operations, keychainWrites);
        // Counts the entries "set" plus the record key in the store's write log.
        QCOMPARE(_store.writes.count("set " + SessionStorage::recordKey), recordWrites);
    }

    void recordAndTokenAreWrittenInASafeOrder()
    {
        Session config;
        QStringList seen; // what the record said when each token operation was applied
        // Runs at each credential operation and reads the record text as it stands at that moment.
        _credentials.onOperation = [&](const QString &operation) {
            const std::optional<QString> text = storedText();
            const Json user = text ? Json::parse(text->toStdString())["userInfo"] : Json();
            seen.append(operation + QStringLiteral(" while the record names ") +
                        (user.is_object() ? QString::fromStdString(user.value("user_id", ""))
                                          : QStringLiteral("nobody")));
        };
        waitForTask(_storage->signIn(
            &config, std::make_shared<UserRecord>(UserRecord{"An", "10001", "tok-a"}), {"T"}));
        waitForTask(_storage->signOut(&config, {"T"}));
        waitForTask(_storage->signIn(
            &config, std::make_shared<UserRecord>(UserRecord{"Bình", "10002", "tok-b"}), {"T"}));
        // Each token is written while the record names nobody, before the record names its user;
        // the clear happens while the record still names the user leaving.
        QCOMPARE(seen, (QStringList{"write 10001=tok-a while the record names nobody",
                                    "clear 10001 while the record names 10001",
                                    "write 10002=tok-b while the record names nobody"}));
        // After the second sign-in the token read back is the new user's.
        QCOMPARE(readStored()->userInfo->accessToken, QStringLiteral("tok-b"));
    }

    // A record naming a user paired with another user's token is what a crash between the two
    // writes of an older version left behind: it reads as signed out.
    void recordWhoseUserHasNoTokenReadsSignedOut()
    {
        _store.setString(SessionStorage::recordKey,
                         R"({"userInfo":{"user_name":"Bình","user_id":"10002"},"phone":"0912"})");
        // The stored token belongs to another user and 10002 has none, so userInfo is dropped
        // while the phone is kept.
        _credentials.tokens.insert(QStringLiteral("10001"), QStringLiteral("tok-a"));
        const auto read = readStored();
        QVERIFY(read);
        QVERIFY(!read->userInfo);
        QCOMPARE(read->phone, QStringLiteral("0912"));
    }

    void emptySelectionIsStoredAsEmptyText()
    {
        SessionRecord config;
        config.selectedService = QStringLiteral("T,P,F");
        // An empty services list writes "" and replaces the earlier selection.
        _storage->save(config, {});
        QVERIFY(Json::parse(storedText()->toStdString())["selectedService"] == "");
        QCOMPARE(readStored()->selectedService, QStringLiteral(""));
    }

    void unreadableRecordIsKeptAside_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kept");
        // Cut-off JSON that cannot be parsed.
        const QString notJson = R"({"flavor":"prod","userInfo":{"access_token":"tok-secret")";
        QTest::newRow("not JSON") << notJson << notJson;
        QTest::newRow("empty text") << ""
                                    << "";
        const QString wholeCap = R"({"flavor":"prod","maxVazaZoro":1500000})";
        QTest::newRow("whole-number cap") << wholeCap << wholeCap;
        const QString userName = R"({"userInfo":{"user_name":1,"user_id":"7"}})";
        QTest::newRow("user_name as number") << userName << userName;
        QTest::newRow("a number") << "5"
                                  << "5";
        // 1e400 is beyond the range of a double.
        const QString hugeCap = R"({"flavor":"prod","maxVazaZoro":1e400})";
        QTest::newRow("cap beyond a double") << hugeCap << hugeCap;
        // In the backup only the inline token is nulled; the other values, the whole-number cap
        // included, stay as written.
        QTest::newRow("inline token dropped from the backup")
            << R"({"maxVazaZoro":1500000,"userInfo":{"user_id":"7","access_token":"tok-secret"}})"
            << R"({"maxVazaZoro":1500000,"userInfo":{"user_id":"7","access_token":null}})";
    }

    void unreadableRecordIsKeptAside()
    {
        QFETCH(QString, text);
        QFETCH(QString, kept);
        _store.setString(SessionStorage::recordKey, text);
        // readStored throws, while restore catches the error, logs a warning and keeps the text
        // aside.
        QVERIFY_THROWS_EXCEPTION(RecordError, readStored());

        // Registered before restore, so the expected warning is not reported as a failure; the
        // pattern also names the backup key.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral(
                                 "^The stored session record cannot be read \\(.+\\); it "
                                 "is kept under \"tessomar_config.unreadable\"")));
        QCOMPARE(waitFor(_storage->restore()), std::nullopt);
        QCOMPARE(_store.getString(SessionStorage::unreadableKey), kept);
        // recordWasReset tells that restore gave up on the stored record.
        QVERIFY(_storage->recordWasReset());

        SessionRecord defaults;
        // A later save writes a readable record and leaves the backup as it was.
        _storage->save(defaults, defaultServices);
        QVERIFY(readStored().has_value());
        QCOMPARE(_store.getString(SessionStorage::unreadableKey), kept);
    }

    // Not even a text under the record's key: unreadable like any other damage.
    void recordStoredAsAnIntegerIsKeptAside()
    {
        // An integer under the record key is kept aside as its decimal text "42".
        _store.setInt(SessionStorage::recordKey, 42);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                               "^The stored session record cannot be read")));
        QCOMPARE(waitFor(_storage->restore()), std::nullopt);
        QCOMPARE(_store.getString(SessionStorage::unreadableKey), QStringLiteral("42"));
        QVERIFY(_storage->recordWasReset());
    }

    void unreadableReasonHidesTheText()
    {
        _store.setString(SessionStorage::recordKey, R"({"userInfo":{"access_token":"tok-secret")");
        try {
            readStored();
            QFAIL("the record was read");
        } catch (const RecordError &error) {
            // The error text must not contain the token from the damaged record; if it does, the
            // check fails and prints that text.
            QVERIFY2(!QByteArray(error.what()).contains("tok-secret"), error.what());
        }
    }
};

QTEST_GUILESS_MAIN(TestSessionStorage)
#include "tst_session_storage.moc"
