/*
 * Checks the program on its real preferences file while another connection holds an exclusive
 * SQLite transaction on it. init runs an AppRoot once against _standIn to leave a store with a
 * device token, a signed-in session and one cached trip answer. Each case then opens a raw sqlite3
 * connection through OtherProgram, begins an exclusive transaction and starts a fresh AppRoot.
 * That root must still read what was stored and report storeLockedByAnother. It must log one
 * warning at start, and each operation must return, with the number of warnings it adds checked
 * per row. QStandardPaths test mode keeps the file in a test location.
 */
#include "app_context.h"
#include "app_root.h"
#include "config_text.h"
#include "device_identifier.h"
#include "encoded_config.h"
#include "fake_credential_store.h"
#include "recorded_warnings.h"
#include "session_storage.h"
#include "sqlite_preferences_store.h"
#include "stand_in_service.h"
#include "wait_for_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

#include <sqlite3.h>

#include <memory>

namespace {

// Gives the same id to every AppRoot, so the root in a case sees the same device id as the root in
// init.
class FixedIdentifier : public DeviceIdentifier {
public:
    QString deviceId() override { return QStringLiteral("machine-1"); }
};

// Another program's connection to the store file, holding its write lock while it lives.
class OtherProgram {
public:
    explicit OtherProgram(const QString &path)
    {
        // Open errors are not checked here. The case's check that the stored device token is
        // non-empty fails if the file could not be read.
        sqlite3_open_v2(QFile::encodeName(path).constData(), &_db, SQLITE_OPEN_READWRITE, nullptr);
    }
    ~OtherProgram() { sqlite3_close(_db); }
    OtherProgram(const OtherProgram &) = delete;
    OtherProgram &operator=(const OtherProgram &) = delete;

    // BEGIN EXCLUSIVE takes the write lock. No COMMIT is ever run, so the lock lasts until the
    // connection closes in the destructor. sqlite3_exec returns SQLITE_OK, which is 0, on success.
    bool lock() { return sqlite3_exec(_db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == 0; }

    // A program key's value as text; empty when absent.
    QString value(const char *key)
    {
        QString text;
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(_db, "SELECT value FROM preference WHERE key = ?1", -1, &statement,
                           nullptr);
        // SQLITE_STATIC tells SQLite not to copy key. The pointer must stay valid until the
        // statement is finalized below, which the callers' literals do.
        sqlite3_bind_text(statement, 1, key, -1, SQLITE_STATIC);
        // When no row matches, text stays empty.
        if (sqlite3_step(statement) == SQLITE_ROW)
            text = QString::fromUtf8(
                reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
        return text;
    }

private:
    sqlite3 *_db = nullptr;
};

// The order whose answer init caches. The "read" row expects it to be answered without any new
// request to the service.
const QString cachedOrder = QStringLiteral("T-cached");

} // namespace

// The program on its real preferences file while another program holds the file's write lock,
// maybe for good: each operation returns at once, writes nothing, and the program goes on.
class TestLockedStore : public QObject {
    Q_OBJECT

    StandInService _standIn;
    std::shared_ptr<FakeCredentialStore> _credentials;
    QString _path;

    AppRoot::Pieces pieces()
    {
        AppRoot::Pieces pieces;
        // Every AppRoot in this test shares _credentials, so the token stored at sign-in in init
        // is the one the case's root finds.
        pieces.credentials = _credentials;
        pieces.deviceIdentifier = std::make_shared<FixedIdentifier>();
        pieces.client.baseAddress = _standIn.baseUrl().toString();
        // Moves the configured update address's path onto _standIn. mid(1) drops the leading '/',
        // so resolved() treats the path as relative to the base instead of as an absolute path
        // from the host root.
        pieces.api.updateUrl =
            _standIn.baseUrl().resolved(QUrl(configText(EncodedConfig::updateUrl)).path().mid(1));
        return pieces;
    }

    QString tripDetailPath() const { return configText(EncodedConfig::pathTripDetail); }

    // The service answers the next `count` trip checks "paid by the corporate account".
    void answerPaid(int count)
    {
        // The field name comes from the configuration, so the body follows the same config the app
        // reads. The cases rely only on isPaidByCorporate resolving true for this body.
        const QByteArray paid = QByteArrayLiteral("{\"code\":143,\"") +
                                configText(EncodedConfig::tripPaymentField).toUtf8() +
                                QByteArrayLiteral("\":25}");
        // Answers the next count requests on the trip-detail path with status 200 and this body.
        _standIn.injectFault(tripDetailPath(), StandInService::Fault::raw(200, paid), count);
    }

private slots:
    void initTestCase()
    {
        _standIn.listen(0);
        // Test mode must be on before defaultFilePath is read, so that _path points into the same
        // test location the app will use.
        QStandardPaths::setTestModeEnabled(true);
        _path = SqlitePreferencesStore::defaultFilePath();
    }

    // A store a run has used: the device descriptor, a signed-in session, a cached answer.
    void init()
    {
        _standIn.reset();
        // Removing the whole folder gives each case a fresh store, with nothing left behind by the
        // case before.
        QDir(QFileInfo(_path).absolutePath()).removeRecursively();
        _credentials = std::make_shared<FakeCredentialStore>();
        AppRoot root(pieces());
        waitForTask(root.start());
        const StandInAccount account = StandInService::demoAccount();
        waitForTask(
            root.storage().signIn(&root.config(),
                                  std::make_shared<UserRecord>(UserRecord{
                                      account.userName, account.userId, account.accessToken}),
                                  {QStringLiteral("T"), QStringLiteral("F")}));
        answerPaid(1);
        // This check puts the answer for cachedOrder into the store, which is the cache the "read"
        // row later reads without a request.
        QVERIFY(waitForTask(root.api().isPaidByCorporate(cachedOrder, QStringLiteral("T"))));
        // Nothing holds the lock yet, so the store must not be flagged. A flag here would make the
        // flag checked in the case prove nothing.
        QVERIFY(!root.storeLockedByAnother());
    }

    void operationsReturnAndWriteNothing_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("warnings"); // after the start's own
        QTest::newRow("start-up preparation with unchanged keys") << "start" << 0;
        QTest::newRow("session save, unchanged") << "save unchanged" << 0;
        QTest::newRow("session save, changed: logged, kept for the run") << "save changed" << 1;
        QTest::newRow("cached answer writes: one warning, the answers still decide")
            << "cache" << 1;
        QTest::newRow("cached answer read") << "read" << 0;
    }

    void operationsReturnAndWriteNothing()
    {
        QFETCH(QString, operation);
        QFETCH(int, warnings);
        OtherProgram other(_path);
        // Read before locking. This stored device token is what the locked root must still load
        // into its http client.
        const QString deviceToken = other.value("_deviceToken");
        QVERIFY(!deviceToken.isEmpty());
        // The lock stays held until other is destroyed at the end of the case, across the start
        // and every operation.
        QVERIFY(other.lock());

        // logged collects warning lines from here on. The start's warning is counted and then
        // cleared, so the row's count covers only the operation.
        Warnings logged;
        AppRoot root(pieces());
        waitForTask(root.start());
        // What was stored is read: the device and the signed-in session.
        QVERIFY(root.storeLockedByAnother());
        QVERIFY(root.config().signedIn());
        QCOMPARE(root.http().deviceToken, deviceToken);
        QCOMPARE(logged.lines().size(), 1); // settings may not be kept
        // Said once by the window.
        QVERIFY2(root.context().sessionResetNotice().contains(QDir::toNativeSeparators(_path)),
                 qPrintable(root.context().sessionResetNotice()));
        logged.lines().clear();

        const QStringList services = {QStringLiteral("T"), QStringLiteral("F")};
        // The request count before the operation, used to tell an answer from the cache apart from
        // a request to the service.
        const qsizetype checksBefore = _standIn.requests(tripDetailPath()).size();
        if (operation == QLatin1String("save unchanged")) {
            // Saving the same services as at sign-in; the row expects no warning.
            root.storage().save(root.config(), services);
        } else if (operation == QLatin1String("save changed")) {
            // A different selection cannot be written to the file, yet the value held in config
            // still changes for this run.
            root.storage().save(root.config(), {QStringLiteral("T")});
            QCOMPARE(root.config().value().selectedService, std::optional(QStringLiteral("T")));
        } else if (operation == QLatin1String("cache")) {
            // Three new orders each need one request to the service. The row expects a single
            // warning across all three cache writes.
            answerPaid(3);
            for (const QString &order :
                 {QStringLiteral("T-1"), QStringLiteral("T-2"), QStringLiteral("T-3")})
                QVERIFY(waitForTask(root.api().isPaidByCorporate(order, QStringLiteral("T"))));
            QCOMPARE(_standIn.requests(tripDetailPath()).size(), checksBefore + 3);
        } else if (operation == QLatin1String("read")) {
            QVERIFY(waitForTask(root.api().isPaidByCorporate(cachedOrder, QStringLiteral("T"))));
            // The count is unchanged: the answer came from the cache init wrote, which can still
            // be read despite the lock.
            QCOMPARE(_standIn.requests(tripDetailPath()).size(), checksBefore);
        }
        QCOMPARE(logged.lines().size(), warnings);

        // Still working: a check is answered by the service.
        answerPaid(1);
        // T-9 is not cached, so it needs the service. Its answer shows the program still works
        // after the failed writes.
        QVERIFY(waitForTask(root.api().isPaidByCorporate(QStringLiteral("T-9"), QStringLiteral("T"))));
    }
};

QTEST_GUILESS_MAIN(TestLockedStore)
#include "tst_locked_store.moc"
