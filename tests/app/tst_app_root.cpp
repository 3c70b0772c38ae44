#include "app_context.h"
#include "app_root.h"
#include "config_text.h"
#include "device_identifier.h"
#include "encoded_config.h"
#include "fake_credential_store.h"
#include "home_page_model.h"
#include "memory_preferences_store.h"
#include "session_storage.h"
#include "sqlite_preferences_store.h"
#include "stand_in_service.h"
#include "wait_for_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

namespace {

// Gives every run the same device id, so that what the root sends does not depend on the machine
// the test runs on.
class FixedIdentifier : public DeviceIdentifier {
public:
    QString deviceId() override { return QStringLiteral("machine-1"); }
};

} // namespace

// The program as main builds it, with in-memory stores, against the stand-in.
class TestAppRoot : public QObject {
    Q_OBJECT

    StandInService _standIn;

    AppRoot::Pieces pieces(std::shared_ptr<MemoryPreferencesStore> store,
                           std::shared_ptr<FakeCredentialStore> credentials)
    {
        AppRoot::Pieces pieces;
        pieces.store = std::move(store);
        pieces.credentials = std::move(credentials);
        pieces.deviceIdentifier = std::make_shared<FixedIdentifier>();
        pieces.client.baseAddress = _standIn.baseUrl().toString();
        pieces.api.updateUrl =
            _standIn.baseUrl().resolved(QUrl(configText(EncodedConfig::updateUrl)).path().mid(1));
        return pieces;
    }

private slots:
    // Port 0 lets the system pick a free port; the tests read it back through baseUrl().
    void initTestCase() { _standIn.listen(0); }
    void init() { _standIn.reset(); }

    void firstHomeScreenChecksTheStoredTokenWithTheService_data()
    {
        QTest::addColumn<bool>("revoked");
        QTest::newRow("valid token: still signed in") << false;
        QTest::newRow("revoked token: signed out, the rest kept") << true;
    }

    void firstHomeScreenChecksTheStoredTokenWithTheService()
    {
        QFETCH(bool, revoked);
        const StandInAccount account = StandInService::demoAccount();
        if (revoked)
            _standIn.revokeToken(account.accessToken);
        auto store = std::make_shared<MemoryPreferencesStore>();
        auto credentials = std::make_shared<FakeCredentialStore>();
        // The record is stored with a null access_token; the token sits only in the credential
        // store under the user id, so the start has to join the two.
        store->values.insert(
            SessionStorage::recordKey,
            QStringLiteral(R"({"flavor":"stg","userInfo":{"user_name":"%1","access_token":null,)"
                           R"("user_id":"%2"},"phone":"0901234567","maxVazaZoro":1500000.0,)"
                           R"("selectedService":"P,F"})")
                .arg(account.userName, account.userId));
        credentials->tokens.insert(account.userId, account.accessToken);

        AppRoot root(pieces(store, credentials));
        // start() reads the stored session but asks the service nothing, as the empty request list
        // right after shows.
        waitForTask(root.start());
        // The home screen checks the token as it starts.
        QVERIFY(_standIn.requests(configText(EncodedConfig::pathTokenLogin)).isEmpty());
        // Making the home screen model is what sends the token check.
        HomePageModel home(&root.context());
        QTRY_VERIFY(!home.isLoading());
        QTRY_VERIFY(!home.updateNotice()->latestVersion().isEmpty()); // no call left in flight for the next test

        const auto calls = _standIn.requests(configText(EncodedConfig::pathTokenLogin));
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().value(QStringLiteral("access_token")), account.accessToken);
        // The flavor is prod although the stored record says "stg": the stored value does not
        // carry over into the HTTP client.
        QCOMPARE(root.http().flavor(), QStringLiteral("prod"));
        QCOMPARE(root.config().signedIn(), !revoked);
        // cap() gives the record's maxVazaZoro value, 1500000.0, and a refused token leaves it in
        // place.
        QCOMPARE(root.config().cap(), 1500000.0);
        QCOMPARE(root.config().phone(), std::optional<QString>(QStringLiteral("0901234567")));
        // The saved record holds a null userInfo exactly in the revoked row.
        const QString stored = std::get<QString>(store->values.value(SessionStorage::recordKey));
        QCOMPARE(stored.contains(QStringLiteral("\"userInfo\":null")), revoked);
        // A refused token is gone for good.
        QCOMPARE(credentials->tokens.contains(account.userId), !revoked);
    }

    // keptAt is a piece of text the reset notice must contain: the moved-aside file's suffix, or
    // the name the unreadable record is kept under.
    void unusableStoredDataIsToldOnce_data()
    {
        QTest::addColumn<bool>("damagedFile"); // else: a readable file, an unreadable record
        QTest::addColumn<QString>("keptAt");
        QTest::newRow("damaged store file") << true << ".damaged-";
        QTest::newRow("unreadable session record") << false << "tessomar_config.unreadable";
    }

    void unusableStoredDataIsToldOnce()
    {
        QFETCH(bool, damagedFile);
        QFETCH(QString, keptAt);
        // Test mode moves defaultFilePath into a test folder; it is emptied and made again so that
        // no earlier run's file is read.
        QStandardPaths::setTestModeEnabled(true);
        const QString path = SqlitePreferencesStore::defaultFilePath();
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        // 4096 bytes of 'x' are not an SQLite file, so opening it finds it damaged; the other row
        // writes a sound file whose session record is cut-off JSON.
        if (damagedFile) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, 'x'));
        } else {
            SqlitePreferencesStore::open(path).store->setString(SessionStorage::recordKey,
                                                                QStringLiteral("{\"flavor\":"));
        }

        AppRoot::Pieces real = pieces(nullptr, std::make_shared<FakeCredentialStore>());
        // One warning of any text is expected: the pattern "." matches every message, and
        // ignoreMessage fails the test if no such message comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".")));
        AppRoot root(std::move(real));
        waitForTask(root.start());
        // The notice names where the unusable data was kept, and the start ends signed out.
        QVERIFY2(root.context().sessionResetNotice().contains(keptAt),
                 qPrintable(root.context().sessionResetNotice()));
        QVERIFY(!root.config().signedIn());
    }

    void startWithNothingStoredMakesNoCall()
    {
        AppRoot root(pieces(std::make_shared<MemoryPreferencesStore>(),
                            std::make_shared<FakeCredentialStore>()));
        waitForTask(root.start());
        QVERIFY(_standIn.requests().isEmpty());
        QVERIFY(!root.config().signedIn());
        // Even with nothing read, the client gets the prod flavor and the configured base address
        // as its domain.
        QCOMPARE(root.http().flavor(), QStringLiteral("prod"));
        QCOMPARE(root.http().domain(), std::optional<QString>(_standIn.baseUrl().toString()));
    }
};

QTEST_GUILESS_MAIN(TestAppRoot)
#include "tst_app_root.moc"
