/*
 * UI tests that start the home screen through ProgramWindow against a local StandInService and
 * check three things: which named items are shown or open, which requests reached the service, and
 * what session record ends up stored. Each test builds its own window, and init() resets the
 * shared service so that request logs and revoked tokens from one test never reach the next.
 * Data-driven tests pair a *_data slot, which declares columns and rows, with a slot that reads
 * them back through QFETCH in the same order. Most checks use QTRY_ macros because loading,
 * dialogs and service replies settle asynchronously after a click or a start.
 */
#include "app_context.h"
#include "app_shell.h"
#include "config_text.h"
#include "credential_store.h"
#include "encoded_config.h"
#include "home_page_model.h"
#include "program_window.h"
#include "session_storage.h"
#include "sqlite_preferences_store.h"
#include "url_opener.h"
#include "wait_for_task.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <sqlite3.h>

#include <memory>

// Links the statically built QML plugin into this test binary so that its module can be imported
// without a plugin library on disk.
Q_IMPORT_QML_PLUGIN(TallyvanePlugin)

namespace {

// Returns the path of the phone login or the token login, read through configText; it is used to
// pick one endpoint's entries out of the service's request log.
QString loginPath(bool byPhone)
{
    return configText(byPhone ? EncodedConfig::pathPhoneLogin : EncodedConfig::pathTokenLogin);
}

// What a screen reader reads for the item.
QString accessibleName(QQuickItem *item)
{
    // queryAccessibleInterface can return null, for example for an item with no accessible role;
    // the name is then empty, so a comparison with the visible text fails instead of crashing.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(item);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

// Another program's connection to a store file, holding its write lock while it lives.
class LockingProgram {
public:
    // Opens read-write without SQLITE_OPEN_CREATE, so the file must already exist; the test
    // creates it first with SqlitePreferencesStore::open.
    explicit LockingProgram(const QString &path)
    {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &_db, SQLITE_OPEN_READWRITE, nullptr);
    }
    // Closing the connection ends its open transaction and so releases the lock; sqlite3_close is
    // a no-op on a null handle.
    ~LockingProgram() { sqlite3_close(_db); }
    // Copying is deleted because the object owns the handle, and two copies would each close it.
    LockingProgram(const LockingProgram &) = delete;
    LockingProgram &operator=(const LockingProgram &) = delete;

    // Takes the exclusive write lock and never commits, so the lock lasts until the object is
    // destroyed; true means SQLITE_OK, which is 0.
    bool lock() { return sqlite3_exec(_db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == 0; }

private:
    sqlite3 *_db = nullptr;
};

} // namespace

// The shared _standIn lives as long as the test object; tests that need other service options or
// an outage build their own service instead.
class TestHomeScreen : public QObject {
    Q_OBJECT

    StandInService _standIn;

private slots:
    // listen(0) lets the system choose a free port, so parallel runs do not collide.
    void initTestCase()
    {
        AppShell::configure();
        _standIn.listen(0);
    }
    // Runs before every test function and every data row.
    void init() { _standIn.reset(); }

    // With no stored record the login panel appears without a start-up indicator in between, and
    // the defaults apply.
    void firstStartShowsTheLoginPanelAtOnce()
    {
        ProgramWindow screen(_standIn);
        QVERIFY(screen.shown());

        QVERIFY(screen.isShown("loginPanel"));
        QVERIFY(!screen.isShown("startUpIndicator"));
        QVERIFY(!screen.isShown("logoutButton"));
        QVERIFY(!screen.isShown("welcomeText"));
        // 2000000 is the default when nothing is stored; storedSession expects 1500000 once a
        // record supplies it.
        QCOMPARE(screen.model()->maxCorpText(), QStringLiteral("2000000"));
        QCOMPARE(screen.window->size(), QSize(420, 760));
        screen.expectNoQmlWarnings();
    }

    // The revoked row uses the selection "F,T" to show that a shortened selection survives the
    // silent sign-out unchanged.
    void storedSession_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("revoked");
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QStringList>("services");

        QTest::newRow("valid token: the signed-in screen")
            << true << false << "P,F,T" << QStringList{"P", "F", "T"};
        QTest::newRow("revoked token: the login panel, no message")
            << true << true << "F,T" << QStringList{"F", "T"};
        QTest::newRow("nobody signed in: the login panel")
            << false << false << "P,F,T" << QStringList{"P", "F", "T"};
    }

    // Whatever was stored, the program ends in the production environment, keeps the order of
    // the stored selection, and a refused token signs out silently, keeping the rest.
    void storedSession()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, revoked);
        QFETCH(QString, selection);
        QFETCH(QStringList, services);
        const StandInAccount account = StandInService::demoAccount();
        // Revoking before the window is built makes the token check at start-up fail.
        if (revoked)
            _standIn.revokeToken(account.accessToken);
        // access_token is null inside the record, so the only token is the one handed to
        // ProgramWindow as the account.
        const QString user =
            QStringLiteral(R"({"user_name":"%1","access_token":null,"user_id":"%2"})")
                .arg(account.userName, account.userId);
        // The record says "stg" and 1500000.0, so that the stored result can show the flavor
        // rewritten to "prod" while the limit is kept.
        const QString record =
            QStringLiteral(R"({"flavor":"stg","userInfo":%1,"phone":"0901234567",)"
                           R"("maxVazaZoro":1500000.0,"selectedService":"%2"})")
                .arg(signedIn ? user : QStringLiteral("null"), selection);

        // A default StandInAccount means no token is held for the signed-out row.
        ProgramWindow screen(_standIn, record, signedIn ? account : StandInAccount());
        QVERIFY(screen.shown());
        // Only the valid-token row reaches the welcome screen; a revoked token falls back to the
        // login panel.
        const bool welcomed = signedIn && !revoked;
        // Waits for the start-up check to finish, because the screens shown before then would not
        // settle the outcome.
        QTRY_VERIFY(!screen.model()->isLoading());
        QCOMPARE(screen.isShown("welcomeText"), welcomed);
        QCOMPARE(screen.isShown("loginPanel"), !welcomed);
        QVERIFY(!screen.isShown("loginError"));
        QCOMPARE(screen.model()->checkRun()->services(), services);
        // The stored 1500000.0 is shown without a decimal part.
        QCOMPARE(screen.model()->maxCorpText(), QStringLiteral("1500000"));

        const QJsonObject stored = screen.storedRecord();
        QCOMPARE(stored.value("flavor").toString(), QStringLiteral("prod"));
        // The revoked row drops userInfo, so it is no longer an object, but phone, limit and
        // selection are kept.
        QCOMPARE(stored.value("userInfo").isObject(), welcomed);
        QCOMPARE(stored.value("phone").toString(), QStringLiteral("0901234567"));
        QCOMPARE(stored.value("maxVazaZoro").toDouble(), 1500000.0);
        QCOMPARE(stored.value("selectedService").toString(), selection);
        screen.expectNoQmlWarnings();
    }

    // A start while the service cannot be reached keeps the stored session and says so; the
    // next start with the service back needs no new sign-in.
    void startWithTheServiceStoppedKeepsTheSession()
    {
        const StandInAccount account = StandInService::demoAccount();
        const QString record =
            QStringLiteral(R"({"flavor":"prod","userInfo":{"user_name":"%1","access_token":null,)"
                           R"("user_id":"%2"},"phone":"0901234567","selectedService":"T,P,F"})")
                .arg(account.userName, account.userId);
        QString storedAfterOutage;
        // Optional tells "no token stored" apart from a stored empty token.
        std::optional<QString> tokenAfterOutage;
        {
            // This service lives on the heap so that it can be destroyed once the window has been
            // built against it.
            auto stopped = std::make_unique<StandInService>();
            stopped->listen(0);
            ProgramWindow offline(*stopped, record, account);
            // After this point nothing listens at the service's address, so every start-up request
            // fails as if the service were down.
            stopped.reset();
            QVERIFY(offline.shown());
            QTRY_VERIFY(!offline.model()->isLoading());

            QVERIFY(offline.isShown("welcomeText"));
            // The notice shows together with the welcome text rather than replacing it.
            QVERIFY(offline.isShown("unreachableNotice"));
            QCOMPARE(offline.text("unreachableNotice"),
                     QStringLiteral("Không kết nối được dịch vụ, phiên đăng nhập vẫn được giữ"));
            QCOMPARE(accessibleName(offline.item("unreachableNotice")),
                     offline.text("unreachableNotice"));
            QVERIFY(!offline.isShown("loginPanel"));
            QVERIFY(offline.isShown("logoutButton"));
            QVERIFY(offline.storedRecord().value("userInfo").isObject());
            // Copies the raw stored record so that the second start begins from exactly what the
            // outage left; std::get throws if the stored value is not a string.
            storedAfterOutage =
                std::get<QString>(offline.store->values.value(SessionStorage::recordKey));
            // Reads the token before the block ends and the window, with its credentials, is
            // destroyed.
            tokenAfterOutage = waitForTask(offline.root.credentials().readToken(account.userId));
            offline.expectNoQmlWarnings();
        }
        // The outage must not have erased the token from the credential store.
        QCOMPARE(tokenAfterOutage, std::optional<QString>(account.accessToken));

        // The second start uses the token recovered above, not the demo account's token directly.
        StandInAccount keychain = account;
        keychain.accessToken = tokenAfterOutage.value_or(QString());
        ProgramWindow online(_standIn, storedAfterOutage, keychain);
        QVERIFY(online.shown());
        QTRY_VERIFY(!online.model()->isLoading());
        QVERIFY(online.isShown("welcomeText"));
        QVERIFY(!online.isShown("unreachableNotice"));
        QVERIFY(!online.isShown("loginPanel"));
        QCOMPARE(online.text("welcomeText"), "Chào mừng " + account.userName);
        // No phone login and exactly one token call, counted from zero since init() reset
        // _standIn, show that the stored token resumed the session without a new sign-in.
        QVERIFY(_standIn.requests(loginPath(true)).isEmpty());
        QCOMPARE(_standIn.requests(loginPath(false)).size(), 1);
        online.expectNoQmlWarnings();
    }

    // Each row prepares one fault in the real preferences file before the program starts.
    void startUpNoticeIsShown_data()
    {
        QTest::addColumn<QString>("store");
        QTest::newRow("damaged preferences file: moved aside, signed out") << "damaged file";
        QTest::newRow("unreadable session record: kept aside, signed out") << "unreadable record";
        QTest::newRow("preferences file locked by another program") << "locked";
    }

    // The program on its real preferences file: what start-up could not use or cannot write is
    // said in a dialog over the first screen, in words a screen reader reads.
    void startUpNoticeIsShown()
    {
        QFETCH(QString, store);
        // Test mode points QStandardPaths at a test-only location, so the preferences file of the
        // user running the tests is never touched.
        QStandardPaths::setTestModeEnabled(true);
        // The guard also runs when a failed QVERIFY returns from the test early.
        const auto testModeOff = qScopeGuard([] { QStandardPaths::setTestModeEnabled(false); });
        const QString path = SqlitePreferencesStore::defaultFilePath();
        // Removes whatever an earlier row left behind, so each row starts from an empty folder.
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        // The path is captured by value; locals are destroyed in reverse order, so this cleanup
        // runs before test mode is switched off.
        const auto cleanUp = qScopeGuard(
            [path] { QDir(QFileInfo(path).absolutePath()).removeRecursively(); });

        // Declared before the window, so the window is destroyed first and the lock is released
        // only after the program has let go of the file.
        std::unique_ptr<LockingProgram> other;
        QString saying;
        if (store == u"damaged file") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // 4096 bytes of 'x' are not an SQLite database; the notice must name the moved-aside
            // file, and only its known prefix is matched.
            file.write(QByteArray(4096, 'x'));
            saying = QDir::toNativeSeparators(path) + u".damaged-"_qs;
        } else if (store == u"unreadable record") {
            // A record cut off after "{\"flavor\":" is not valid JSON; the notice is expected to
            // quote the key it was kept under.
            SqlitePreferencesStore::open(path).store->setString(SessionStorage::recordKey,
                                                                QStringLiteral("{\"flavor\":"));
            saying = u'"' + SessionStorage::unreadableKey + u'"';
        } else {
            // Creates a valid file so that LockingProgram, which cannot create one, can open it;
            // the returned store is dropped at once.
            SqlitePreferencesStore::open(path);
            other = std::make_unique<LockingProgram>(path);
            QVERIFY(other->lock());
            saying = u"Tệp bị khóa:\n"_qs + QDir::toNativeSeparators(path);
        }

        // The tag makes the window start on the preferences file prepared above instead of a store
        // filled from a record string.
        ProgramWindow screen(_standIn, ProgramWindow::OnPreferencesFile{});
        QVERIFY(screen.shown());
        QTRY_VERIFY(screen.isOpen("sessionResetNotice"));
        const QString notice = screen.root.context().sessionResetNotice();
        // On failure QVERIFY2 prints the whole notice, which shows what was said instead.
        QVERIFY2(notice.contains(saying), qPrintable(notice));
        QCOMPARE(screen.text("sessionResetText"), notice);
        QCOMPARE(accessibleName(screen.item("sessionResetText")), notice);
        // Even after the notice, start-up finishes signed out on the login panel.
        QTRY_VERIFY(!screen.model()->isLoading());
        QVERIFY(screen.isShown("loginPanel"));
        screen.expectNoQmlWarnings();
    }

    void phoneFieldTakesTheFormsPeopleType_data()
    {
        QTest::addColumn<QString>("typed");
        // A null "sent" means the login call must not happen at all.
        QTest::addColumn<QString>("sent"); // "phone_no" of the PIN login; null: nothing sent
        QTest::addColumn<bool>("toldAtOnce"); // the hint shows before "Login"

        // Each of the three accepted forms is sent as the same +84 number.
        QTest::newRow("national form") << "0901234567" << "+84901234567" << false;
        QTest::newRow("+84 with spaces") << "+84 90 123 45 67" << "+84901234567" << false;
        QTest::newRow("84 with dots") << "84.901.234.567" << "+84901234567" << false;
        // A letter shows the hint while typing; a number one digit short shows it only after Login
        // is pressed.
        QTest::newRow("a letter: hint at once, nothing sent") << "0901x34567" << QString() << true;
        QTest::newRow("a digit short: hint at Login, nothing sent")
            << "090123456" << QString() << false;
    }

    void phoneFieldTakesTheFormsPeopleType()
    {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        QFETCH(bool, toldAtOnce);
        const StandInAccount demo = StandInService::demoAccount();

        ProgramWindow screen(_standIn);
        QVERIFY(screen.shown());
        screen.type("phoneField", typed);
        screen.type("pinField", demo.pin);
        // QTRY_COMPARE because the hint follows the typed text asynchronously.
        QTRY_COMPARE(screen.isShown("phoneHint"), toldAtOnce);
        // Clears the log so that only requests caused by this click are counted.
        _standIn.clearRequests();
        screen.click("loginButton");

        if (sent.isNull()) {
            QTRY_VERIFY(screen.isShown("phoneHint"));
            QCOMPARE(screen.text("phoneHint"), QStringLiteral("Số điện thoại không hợp lệ"));
            QCOMPARE(accessibleName(screen.item("phoneHint")), screen.text("phoneHint"));
            QVERIFY(!screen.isOpen("loadingOverlay"));
            // A short wait gives a stray request time to arrive before its absence is checked,
            // since an absence cannot be retried with QTRY.
            QTest::qWait(50);
            QVERIFY(_standIn.requests(loginPath(true)).isEmpty());
            // The typed text is left exactly as typed, not normalised, when it is refused.
            QCOMPARE(screen.find("phoneField")->property("text").toString(), typed);
        } else {
            QTRY_VERIFY(screen.isOpen("otpDialog"));
            // The last phone login carries the normalised number in "phone_no".
            QCOMPARE(_standIn.requests(loginPath(true)).last().value("phone_no"), sent);
            QVERIFY(!screen.isShown("phoneHint"));
        }
        screen.expectNoQmlWarnings();
    }

    void login_data()
    {
        QTest::addColumn<bool>("byPhone");
        QTest::addColumn<QString>("secret"); // PIN or token, as typed
        QTest::addColumn<QString>("code");   // typed into the code dialog; null: none asked
        QTest::addColumn<QString>("dialog"); // the "Lỗi" dialog's message; empty: none
        QTest::addColumn<QString>("sentKey");
        QTest::addColumn<QString>("sent");
        // In every row below "error" is empty, so each row ends either signed in or with a dialog.
        QTest::addColumn<QString>("error"); // the red caption; empty: signed in or nothing sent

        const StandInAccount demo = StandInService::demoAccount();

        // An empty PIN is refused on the screen with a dialog, before any request is made.
        QTest::newRow("empty PIN: a dialog, nothing sent")
            << true << "" << QString() << "Vui lòng nhập PIN"
            << ""
            << ""
            << "";
        QTest::newRow("PIN then the one-time code: signed in") << true << demo.pin << demo.otp << ""
                                                               << "login_otp" << demo.otp << "";
        QTest::newRow("empty token: a dialog, nothing sent")
            << false << "" << QString() << "Vui lòng nhập token"
            << ""
            << ""
            << "";
        // The token is typed with surrounding spaces and must arrive trimmed under "access_token".
        QTest::newRow("token sent trimmed: signed in")
            << false << "  " + demo.accessToken + " " << QString() << ""
            << "access_token" << demo.accessToken << "";
    }

    void login()
    {
        QFETCH(bool, byPhone);
        QFETCH(QString, secret);
        QFETCH(QString, code);
        QFETCH(QString, dialog);
        QFETCH(QString, sentKey);
        QFETCH(QString, sent);
        QFETCH(QString, error);
        const StandInAccount demo = StandInService::demoAccount();

        ProgramWindow screen(_standIn);
        QVERIFY(screen.shown());
        if (byPhone) {
            screen.type("phoneField", demo.phone);
            screen.type("pinField", secret);
        } else {
            // Token mode replaces the PIN field with the token field, which is why pinField is
            // checked to be hidden.
            screen.click("tokenModeButton");
            QTRY_VERIFY(screen.isShown("tokenField"));
            QVERIFY(!screen.isShown("pinField"));
            screen.type("tokenField", secret);
        }
        _standIn.clearRequests();
        screen.click("loginButton");

        // The validation dialog must be closed before later checks, or its popup would cover the
        // login panel.
        if (!dialog.isEmpty()) {
            QTRY_VERIFY(screen.isOpen("simpleDialog"));
            QCOMPARE(screen.text("simpleDialogTitle"), QStringLiteral("Lỗi"));
            QCOMPARE(screen.text("simpleDialogMessage"), dialog);
            // Nothing was sent, so the loading overlay never opened.
            QVERIFY(!screen.isOpen("loadingOverlay"));
            screen.click("simpleDialogOk");
            QTRY_VERIFY(!screen.isOpen("simpleDialog"));
        }
        // Only the PIN row asks for the one-time code, which is sent in a second request under
        // "login_otp".
        if (!code.isNull()) {
            QTRY_VERIFY(screen.isOpen("otpDialog"));
            // The overlay gives way to the dialog.
            QTRY_VERIFY(!screen.isOpen("loadingOverlay"));
            screen.type("otpField", code);
            screen.click("otpVerifyButton");
        }
        // A row counts as signed in when it expects a request and no error caption.
        const bool signedIn = !sentKey.isEmpty() && error.isEmpty();
        if (signedIn)
            QTRY_VERIFY(screen.isShown("welcomeText"));
        if (!error.isEmpty())
            QTRY_VERIFY(screen.isShown("loginError"));

        const auto calls = _standIn.requests(loginPath(byPhone));
        // A login request is made exactly when the row names a key to check.
        QCOMPARE(calls.isEmpty(), sentKey.isEmpty());
        if (!sentKey.isEmpty())
            QCOMPARE(calls.last().value(sentKey), sent);
        // The overlay closes only after the reply, hence the retry.
        QTRY_VERIFY(!screen.isOpen("loadingOverlay"));
        QVERIFY(!screen.isOpen("otpDialog"));
        QCOMPARE(screen.isShown("logoutButton"), signedIn);
        if (signedIn) {
            QCOMPARE(screen.text("welcomeText"), "Chào mừng " + screen.model()->userName());
            QVERIFY(!screen.model()->userName().isEmpty());
            QVERIFY(!screen.isShown("loginPanel"));
        } else {
            QVERIFY(screen.isShown("loginPanel"));
            QCOMPARE(screen.isShown("loginError"), !error.isEmpty());
            // The caption text is compared even when hidden; the expected value is then empty.
            QCOMPARE(screen.text("loginError"), error);
            // What was typed stays.
            QCOMPARE(screen.find(byPhone ? "pinField" : "tokenField")->property("text").toString(),
                     secret);
            if (byPhone)
                QCOMPARE(screen.find("phoneField")->property("text").toString(), demo.phone);
        }
        screen.expectNoQmlWarnings();
    }

    void codeDialogStaysUntilCancelled()
    {
        const StandInAccount demo = StandInService::demoAccount();
        ProgramWindow screen(_standIn);
        QVERIFY(screen.shown());
        screen.type("phoneField", demo.phone);
        screen.type("pinField", demo.pin);
        screen.click("loginButton");
        QTRY_VERIFY(screen.isOpen("otpDialog"));
        QCOMPARE(screen.text("otpDialogTitle"), QStringLiteral("Nhập OTP đã gởi về SDT"));
        // Counts the requests so far, so that cancelling can be shown to send nothing more.
        const qsizetype sent = _standIn.requests(loginPath(true)).size();

        // A tap outside it changes nothing.
        QTest::mouseClick(screen.window, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(screen.isOpen("otpDialog"));

        screen.click("otpCancelButton");
        QTRY_VERIFY(!screen.isOpen("otpDialog"));
        // Cancelling adds no request and leaves no error caption on the login panel.
        QCOMPARE(_standIn.requests(loginPath(true)).size(), sent);
        QVERIFY(screen.isShown("loginPanel"));
        QVERIFY(!screen.isShown("loginError"));
    }

    void enterInTheCodeDialogSendsTheCode()
    {
        const StandInAccount demo = StandInService::demoAccount();
        ProgramWindow screen(_standIn);
        QVERIFY(screen.shown());
        screen.type("phoneField", demo.phone);
        screen.type("pinField", demo.pin);
        screen.click("loginButton");
        QTRY_VERIFY(screen.isOpen("otpDialog"));

        screen.type("otpField", demo.otp);
        // Return is sent to the window, not to a button, and must submit the typed code.
        QTest::keyClick(screen.window, Qt::Key_Return);

        QTRY_VERIFY(screen.isShown("welcomeText"));
        QCOMPARE(_standIn.requests(loginPath(true)).last().value("login_otp"), demo.otp);
    }

    void logoutReturnsAFreshLoginPanel()
    {
        const StandInAccount demo = StandInService::demoAccount();
        ProgramWindow screen(_standIn);
        QVERIFY(screen.shown());
        screen.type("phoneField", demo.phone);
        screen.click("tokenModeButton");
        screen.type("tokenField", demo.accessToken);
        screen.click("loginButton");
        QTRY_VERIFY(screen.isShown("logoutButton"));
        // QPointer turns null when the model object is deleted, which lets the test prove that
        // logout replaces the model rather than clearing it.
        QPointer<HomePageModel> first = screen.model();

        // The logout click is made only after the loading overlay has closed.
        QTRY_VERIFY(!screen.isOpen("loadingOverlay"));
        screen.click("logoutButton");

        QTRY_VERIFY(!first);
        QTRY_VERIFY(screen.isShown("loginPanel"));
        HomePageModel *fresh = screen.model();
        // The fresh model starts in phone mode even though the sign-in used token mode.
        QVERIFY(fresh->isLoginByPhone());
        QVERIFY(screen.isShown("pinField"));
        QCOMPARE(screen.find("tokenField")->property("text").toString(), QString());
        QCOMPARE(screen.find("pinField")->property("text").toString(), QString());
        QVERIFY(!screen.isShown("logoutButton"));
        QVERIFY(!screen.isShown("loginError"));
        // Only userInfo is cleared; phone and the default limit and selection, written back since
        // nothing was stored at start, are kept.
        const QJsonObject stored = screen.storedRecord();
        QVERIFY(stored.value("userInfo").isNull());
        QCOMPARE(stored.value("phone").toString(), demo.phone);
        QCOMPARE(stored.value("maxVazaZoro").toDouble(), 2000000.0);
        QCOMPARE(stored.value("selectedService").toString(), QStringLiteral("T,P,F"));
        screen.expectNoQmlWarnings();
    }

    void changeLogOpensAndOkClosesOnlyIt()
    {
        ProgramWindow screen(_standIn);
        QVERIFY(screen.shown());
        // screenHelpers is a QML object reached by name; its methods are called through the
        // meta-object system.
        QObject *helpers = screen.find("screenHelpers");
        QVERIFY(helpers);
        QMetaObject::invokeMethod(helpers, "showLoading");
        QTRY_VERIFY(screen.isOpen("loadingOverlay"));

        // The change log above the overlay: OK closes the dialog, the overlay stays.
        QMetaObject::invokeMethod(helpers, "showSimpleDialog",
                                  Q_ARG(QVariant, screen.model()->changeLog()),
                                  Q_ARG(QVariant, QStringLiteral("Changelog")));
        QTRY_VERIFY(screen.isOpen("simpleDialog"));
        QCOMPARE(screen.text("simpleDialogTitle"), QStringLiteral("Changelog"));
        QCOMPARE(screen.text("simpleDialogMessage"), screen.model()->changeLog());
        screen.click("simpleDialogOk");
        QTRY_VERIFY(!screen.isOpen("simpleDialog"));
        // OK closes only the dialog opened above the overlay, which stays open.
        QVERIFY(screen.isOpen("loadingOverlay"));

        // A tap outside closes the overlay.
        QTest::mouseClick(screen.window, Qt::LeftButton, {}, QPoint(5, 300));
        QTRY_VERIFY(!screen.isOpen("loadingOverlay"));

        // The link itself.
        screen.click("changeLogLink");
        QTRY_VERIFY(screen.isOpen("simpleDialog"));
        QCOMPARE(screen.text("simpleDialogTitle"), QStringLiteral("Changelog"));
    }

    void hidingClosesEveryPopupButNoPage_data()
    {
        // "overlays" is how many times showLoading is called before the single hideLoading.
        QTest::addColumn<int>("overlays");
        QTest::addColumn<bool>("dialog");
        QTest::newRow("nothing open") << 0 << false;
        QTest::newRow("a message dialog above the overlay") << 1 << true;
        QTest::newRow("two overlays stacked") << 2 << false;
    }

    void hidingClosesEveryPopupButNoPage()
    {
        QFETCH(int, overlays);
        QFETCH(bool, dialog);
        ProgramWindow screen(_standIn);
        QVERIFY(screen.shown());
        QObject *helpers = screen.find("screenHelpers");
        for (int i = 0; i < overlays; ++i)
            QMetaObject::invokeMethod(helpers, "showLoading");
        if (dialog)
            QMetaObject::invokeMethod(helpers, "showSimpleDialog", Q_ARG(QVariant, "Body"),
                                      Q_ARG(QVariant, QString()));
        if (dialog) {
            QTRY_VERIFY(screen.isOpen("simpleDialog"));
            // No heading for an empty title.
            QVERIFY(!screen.isShown("simpleDialogTitle"));
        }

        // One call must close every popup, including two stacked overlays and a dialog above one.
        QMetaObject::invokeMethod(helpers, "hideLoading");

        QTRY_VERIFY(!screen.isOpen("loadingOverlay"));
        QTRY_VERIFY(!screen.isOpen("simpleDialog"));
        QVERIFY(screen.isShown("loginPanel"));
        // Depth 1 means no page was pushed or popped; only popups were closed.
        QCOMPARE(screen.find("stack")->property("depth").toInt(), 1);
    }

    void updateNotice_data()
    {
        QTest::addColumn<QString>("published");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<int>("width"); // of the window; 0: as it opens
        QTest::addColumn<bool>("whileOpen"); // narrowed once the notice shows, not before
        // A published version equal to the running application's version shows no notice.
        QTest::newRow("same version: no notice")
            << QCoreApplication::applicationVersion() << false << 0 << false;
        QTest::newRow("another version: the notice") << "1.0.0" << true << 0 << false;
        // As wide as the window allows; at 320 px its title wraps.
        QTest::newRow("the notice in a 360 px window") << "1.0.0" << true << 360 << false;
        QTest::newRow("the notice in a window narrowed to 320 px") << "1.0.0" << true << 320
                                                                    << true;
    }

    void updateNotice()
    {
        QFETCH(QString, published);
        QFETCH(bool, shown);
        QFETCH(int, width);
        QFETCH(bool, whileOpen);
        // latestVersion is fixed when the service is built, so this test makes its own service
        // instead of using _standIn.
        StandInOptions options;
        options.latestVersion = published;
        StandInService standIn(options);
        standIn.listen(0);
        ProgramWindow screen(standIn);
        // The 360 px row resizes before the window is shown; the 320 px row waits until the notice
        // is open.
        if (width > 0 && !whileOpen)
            screen.window->resize(width, 640);
        QVERIFY(screen.shown());
        HomePageModel *model = screen.model();
        // The spy is made before the version is read, so an answer arriving in between is not
        // missed; it waits only if no version has arrived yet.
        QSignalSpy answered(model->updateNotice(), &UpdateNoticeModel::updateInfoChanged);
        if (model->updateNotice()->latestVersion().isEmpty())
            QVERIFY(answered.wait());

        QTRY_COMPARE(screen.isOpen("updateNotice"), shown);
        if (!shown)
            return;
        // Narrowing an open notice checks that it lays itself out again, with its title wrapping
        // at 320 px.
        if (width > 0 && whileOpen)
            screen.window->resize(width, 640);
        // Once it has grown to its size, the whole notice is in the window: its title above
        // its notes and as wide, its button under them.
        QTRY_VERIFY(screen.find("updateNotice")->property("opened").toBool());
        // Maps an item's origin to scene coordinates; a missing item gives an empty rectangle,
        // which makes the layout check fail.
        const auto inScene = [&](const char *name) {
            const QQuickItem *item = screen.item(name);
            return item ? QRectF(item->mapToScene(QPointF(0, 0)), item->size()) : QRectF();
        };
        const auto laidOut = [&] {
            const QRectF title = inScene("updateNoticeTitle");
            const QRectF notes = inScene("updateNotes");
            const QRectF button = inScene("downloadUpdateButton");
            // The title must have a width equal to the notes' width, the three parts must be
            // stacked top to bottom, and the button must lie inside the window.
            return title.width() > 0 && qFuzzyCompare(title.width(), notes.width()) &&
                   title.bottom() <= notes.top() && notes.bottom() <= button.top() &&
                   QRectF(QPointF(0, 0), screen.window->size()).contains(button);
        };
        // The message prints all three rectangles, so a failed layout shows where each part was.
        QTRY_VERIFY2(laidOut(), qPrintable(QDebug::toString(inScene("updateNoticeTitle")) +
                                           QDebug::toString(inScene("updateNotes")) +
                                           QDebug::toString(inScene("downloadUpdateButton"))));
        QCOMPARE(screen.text("updateNoticeTitle"), model->updateNotice()->updateNoticeTitle());
        QCOMPARE(screen.text("updateNotes"), model->updateNotice()->updateNotes());
        // Only its own button closes it.
        QTest::mouseClick(screen.window, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(screen.isOpen("updateNotice"));
        screen.click("downloadUpdateButton");
        QTRY_VERIFY(!screen.isOpen("updateNotice"));
        // The download click also turns the model's flag off, not just the popup.
        QVERIFY(!model->updateNotice()->showsUpdateNotice());
    }
};

// QTEST_MAIN creates the application and runs each private slot; the .moc include is needed
// because Q_OBJECT is declared in this .cpp file.
QTEST_MAIN(TestHomeScreen)
#include "tst_home_screen.moc"
