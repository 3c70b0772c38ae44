#include "app_root.h"
#include "config_text.h"
#include "device_identifier.h"
#include "encoded_config.h"
#include "fake_credential_store.h"
#include "memory_preferences_store.h"
#include "session_storage.h"
#include "stand_in_service.h"
#include "wait_for_task.h"

#include <QTest>

namespace {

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
        return pieces;
    }

private slots:
    void initTestCase() { _standIn.listen(0); }
    void init() { _standIn.reset(); }

    void startChecksTheStoredTokenWithTheService_data()
    {
        QTest::addColumn<bool>("revoked");
        QTest::newRow("valid token: still signed in") << false;
        QTest::newRow("revoked token: signed out, the rest kept") << true;
    }

    void startChecksTheStoredTokenWithTheService()
    {
        QFETCH(bool, revoked);
        const StandInAccount account = StandInService::demoAccount();
        if (revoked)
            _standIn.revokeToken(account.accessToken);
        auto store = std::make_shared<MemoryPreferencesStore>();
        auto credentials = std::make_shared<FakeCredentialStore>();
        store->values.insert(
            SessionStorage::recordKey,
            QStringLiteral(R"({"flavor":"stg","userInfo":{"user_name":"%1","access_token":null,)"
                           R"("user_id":"%2"},"phone":"0901234567","maxVazaZoro":1500000.0,)"
                           R"("selectedService":"P,F"})")
                .arg(account.userName, account.userId));
        credentials->tokens.insert(account.userId, account.accessToken);

        AppRoot root(pieces(store, credentials));
        waitForTask(root.start());

        const auto calls = _standIn.requests(configText(EncodedConfig::pathTokenLogin));
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().value(QStringLiteral("access_token")), account.accessToken);
        QCOMPARE(root.http().flavor(), QStringLiteral("prod"));
        QCOMPARE(root.config().signedIn(), !revoked);
        QCOMPARE(root.config().maxVazaZoro(), 1500000.0);
        QCOMPARE(root.config().phone(), std::optional<QString>(QStringLiteral("0901234567")));
        const QString stored = std::get<QString>(store->values.value(SessionStorage::recordKey));
        QCOMPARE(stored.contains(QStringLiteral("\"userInfo\":null")), revoked);
        // A refused token is gone for good.
        QCOMPARE(credentials->tokens.contains(account.userId), !revoked);
    }

    void startWithNothingStoredMakesNoCall()
    {
        AppRoot root(pieces(std::make_shared<MemoryPreferencesStore>(),
                            std::make_shared<FakeCredentialStore>()));
        waitForTask(root.start());
        QVERIFY(_standIn.requests().isEmpty());
        QVERIFY(!root.config().signedIn());
        QCOMPARE(root.http().flavor(), QStringLiteral("prod"));
        QCOMPARE(root.http().domain(), std::optional<QString>(_standIn.baseUrl().toString()));
    }
};

QTEST_GUILESS_MAIN(TestAppRoot)
#include "tst_app_root.moc"
