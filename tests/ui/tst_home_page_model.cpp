#include "home_fixture.h"
#include "home_page_model.h"
#include "url_opener.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <memory>
#include <stdexcept>

// Imports the statically linked QML plugin so that "import Tallyvane" in madeByQmlWithItsContext
// resolves; the metatype declaration that follows lets a Fault be a QTest column and travel in a
// QVariant.
Q_IMPORT_QML_PLUGIN(TallyvanePlugin)
Q_DECLARE_METATYPE(StandInService::Fault)

namespace {

// A stored record for tests that need a signed-in start: a user, a typed phone, a cap of 1500000
// and the selection "P,F", under the "stg" flavor that start-up is expected to replace with
// "prod".
const QString signedInRecord =
    QStringLiteral(R"({"flavor":"stg","userInfo":{"user_name":"%2","access_token":null,)"
                   R"("user_id":"%1"},"phone":"0901234567","maxVazaZoro":1500000.0,)"
                   R"("selectedService":"P,F"})");

QString updatePath()
{
    return QUrl(configText(EncodedConfig::updateUrl)).path();
}

// Builds the body the update check reads; the key names must match the ones the model parses, and
// the fixed notes let updateNotice compare them word for word.
QByteArray updateDocument(const QString &version, const QJsonObject &links = {})
{
    return QJsonDocument(QJsonObject{{"lastest_version", version},
                                     {"download_links", links},
                                     {"notes", "- Sửa lỗi\n- Nhanh hơn"}})
        .toJson();
}

// What the home screen logs when it drops an answer; a test waits on it to know that the
// answer has arrived.
QStringList ignoredAnswers;
// Every warning, after its category.
QStringList warnings;
// The handler in place before recordIgnoredAnswers; each message is passed on to it so test output
// is not swallowed.
QtMessageHandler previousHandler = nullptr;

// Runs for every qDebug, qWarning and similar call in the process once initTestCase has installed
// it, so both lists may grow from any test; init empties them.
void recordIgnoredAnswers(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (text.contains(QStringLiteral("home screen was replaced")))
        ignoredAnswers.append(text);
    if (type == QtWarningMsg)
        warnings.append(QString::fromUtf8(context.category) + u' ' + text);
    previousHandler(type, context, text);
}

// Which asynchronous task failureInAStartedTaskIsShownAndLogged makes fail; the metatype
// declaration after the namespace lets it be a QTest column.
enum class StartedTask { StartUp, TokenLogin, PinLogin, CodeLogin, LogOut };

} // namespace

Q_DECLARE_METATYPE(StartedTask)

class TestHomePageModel : public QObject {
    Q_OBJECT

    StandInService _standIn;

    // Every update check of the test gets `answer`: a screen of an earlier test may still have its
    // own check on the way.
    void answerUpdateChecks(const StandInService::Fault &answer)
    {
        // The update path gets this answer for each check made during the test, including a check
        // started by a screen left over from an earlier test.
        _standIn.injectFault(updatePath(), answer, 20);
    }

private slots:
    void initTestCase()
    {
        _standIn.listen(0);
        previousHandler = qInstallMessageHandler(recordIgnoredAnswers);
    }
    void init()
    {
        _standIn.reset();
        ignoredAnswers.clear();
        warnings.clear();
    }

    // The default selection is T, P, F and the default cap text is "2000000"; the rows vary one
    // part of the stored record at a time.
    void restoresTheStoredSession_data()
    {
        QTest::addColumn<QString>("record"); // null: nothing stored
        QTest::addColumn<QStringList>("services");
        QTest::addColumn<QString>("phoneField");
        QTest::addColumn<QString>("capText");

        // The three configured service codes that start-up takes out of a restored selection.
        const QString r1 = configText(EncodedConfig::removedService1);
        const QString r2 = configText(EncodedConfig::removedService2);
        const QString r3 = configText(EncodedConfig::removedService3);
        const QStringList defaults{"T", "P", "F"};

        QTest::newRow("nothing stored: the defaults") << QString() << defaults << ""
                                                      << "2000000";
        QTest::newRow("selection P,F,T restores in that order")
            << R"({"selectedService":"P,F,T"})" << QStringList{"P", "F", "T"} << ""
            << "2000000";
        QTest::newRow("empty selection keeps the default")
            << R"({"selectedService":""})" << defaults << ""
            << "2000000";
        QTest::newRow("blank selection keeps the default")
            << R"({"selectedService":"  "})" << defaults << ""
            << "2000000";
        // The selection is split on commas without trimming: "T, P" gives "T" and " P".
        QTest::newRow("pieces are not trimmed")
            << R"({"selectedService":"T, P"})" << QStringList{"T", " P"} << ""
            << "2000000";
        // Each retired code drops only its first equal entry: "%1,T,%2,P,%3,F,%1" loses the first
        // r1, r2 and r3 and keeps the last r1, giving T, P, F, r1.
        QTest::newRow("retired codes removed, the first equal entry each")
            << QStringLiteral(R"({"selectedService":"%1,T,%2,P,%3,F,%1"})").arg(r1, r2, r3)
            << QStringList{"T", "P", "F", r1} << ""
            << "2000000";
        // The fraction is dropped, not rounded: 1500000.75 shows as 1500000.
        QTest::newRow("cap shown in whole dong")
            << R"({"maxVazaZoro":1500000.75})" << defaults << ""
            << "1500000";
        // A stored phone shows only when a user was stored as well.
        QTest::newRow("phone stays empty without a stored user")
            << R"({"phone":"0901234567","flavor":"stg"})" << defaults << ""
            << "2000000";
        // signedInRecord restores its phone, its P,F selection and its cap of 1500000.
        QTest::newRow("phone filled when a user was stored")
            << signedInRecord << QStringList{"P", "F"} << "0901234567"
            << "1500000";
        QTest::newRow("user stored, no phone ever typed")
            << QStringLiteral(R"({"userInfo":{"user_name":"%2","user_id":"%1"}})") << defaults << ""
            << "2000000";
    }

    // Whatever flavor was stored, the model sets "prod" in config, in the HTTP client and in the
    // saved record, and saves exactly once while it is built.
    void restoresTheStoredSession()
    {
        QFETCH(QString, record);
        QFETCH(QStringList, services);
        QFETCH(QString, phoneField);
        QFETCH(QString, capText);

        HomeFixture f(_standIn);
        if (!record.isNull())
            f.storeRecord(record);
        HomePageModel model(&f.context);

        // Without a stored user there is nothing to wait for: the login panel shows at once.
        const bool userStored = record.contains(QStringLiteral("userInfo"));
        QCOMPARE(model.isLoading(), userStored);
        QCOMPARE(model.showsLoginPanel(), !userStored);
        QCOMPARE(model.checkRun()->services(), services);
        QCOMPARE(model.phoneText(), phoneField);
        QCOMPARE(model.maxCorpText(), capText);
        QCOMPARE(f.config.value().flavor, std::optional<QString>("prod"));
        QCOMPARE(f.http.flavor(), QStringLiteral("prod"));
        // One save: the selection, in the environment chosen at the program's start.
        QCOMPARE(f.saves(), 1);
        const QJsonObject stored = f.storedRecord();
        QCOMPARE(stored.value("flavor").toString(), QStringLiteral("prod"));
        QCOMPARE(stored.value("selectedService").toString(), services.join(u','));
        // Lets the token check started at construction finish within this test before the model
        // goes out of scope.
        if (userStored)
            QTRY_VERIFY(!model.isLoading());
    }

    // Faults stand for the service failing in different ways; only a token code (101 or 401) or a
    // revoked token ends the session, every other failure keeps it and sets the notice.
    void revalidatesTheStoredToken_data()
    {
        using Fault = StandInService::Fault;
        QTest::addColumn<Fault>("answer"); // what the token check gets instead of its answer
        QTest::addColumn<bool>("stopped"); // no stand-in at its address
        QTest::addColumn<bool>("revoked");
        QTest::addColumn<bool>("kept"); // else signed out
        QTest::addColumn<bool>("unreachable"); // the line under the greeting

        const QByteArray maintenance = R"({"code":503,"message":"Bảo trì"})";
        QTest::newRow("valid token: the allowance panel")
            << Fault() << false << false << true << false;
        QTest::newRow("stand-in stopped: kept, said so")
            << Fault() << true << false << true << true;
        QTest::newRow("connection closed mid-answer: kept")
            << Fault::closeConnection() << false << false << true << true;
        QTest::newRow("HTTP 500 with a JSON error: kept")
            << Fault::serverError(true) << false << false << true << true;
        QTest::newRow("HTTP 500 with a text body: kept")
            << Fault::serverError(false) << false << false << true << true;
        QTest::newRow("503 under maintenance: kept")
            << Fault::raw(503, maintenance) << false << false << true << true;
        QTest::newRow("an error code that is no token code: kept")
            << Fault::errorCode(500, QStringLiteral("Bảo trì")) << false << false << true << true;
        QTest::newRow("answer without user data: kept")
            << Fault::raw(200, R"({"code":140})") << false << false << true << true;
        QTest::newRow("token code 101: signed out")
            << Fault::errorCode(101, QStringLiteral("Phiên đăng nhập hết hạn")) << false << false
            << false << false;
        QTest::newRow("token code 401: signed out")
            << Fault::errorCode(401) << false << false << false << false;
        QTest::newRow("token revoked at the stand-in: signed out")
            << Fault() << false << true << false << false;
    }

    // Only the service refusing the token ends the stored session; a service that cannot be
    // reached or fails leaves it, and the panel says why nothing was confirmed.
    void revalidatesTheStoredToken()
    {
        using Fault = StandInService::Fault;
        QFETCH(Fault, answer);
        QFETCH(bool, stopped);
        QFETCH(bool, revoked);
        QFETCH(bool, kept);
        QFETCH(bool, unreachable);
        const StandInAccount demo = StandInService::demoAccount();
        const QString tokenPath = configText(EncodedConfig::pathTokenLogin);
        if (revoked)
            _standIn.revokeToken(demo.accessToken);
        if (answer.kind != Fault::Kind::None)
            _standIn.injectFault(tokenPath, answer);
        // A stand-in that listened once and is gone: its address refuses the connection.
        auto gone = std::make_unique<StandInService>();
        gone->listen(0);
        HomeFixture f(stopped ? *gone : _standIn);
        gone.reset();
        f.storeRecord(signedInRecord);
        HomePageModel model(&f.context);
        QSignalSpy dialogs(&model, &HomePageModel::simpleDialogRequested);

        // Before the answer arrives the model is loading, shows neither panel, already counts as
        // signed in and has no notice.
        QVERIFY(model.isLoading());
        QVERIFY(!model.showsLoginPanel() && !model.showsAllowancePanel());
        QVERIFY(model.signedIn()); // the log-out button from the first rendering on
        QCOMPARE(model.unreachableNotice(), QString());
        QTRY_VERIFY(!model.isLoading());

        const auto calls = _standIn.requests(tokenPath);
        QCOMPARE(calls.size(), stopped ? 0 : 1);
        if (!stopped)
            QCOMPARE(calls.first().value("access_token"), demo.accessToken);
        QCOMPARE(model.showsAllowancePanel(), kept);
        QCOMPARE(model.showsLoginPanel(), !kept);
        QCOMPARE(model.userName(), kept ? demo.userName : QString());
        QCOMPARE(model.unreachableNotice(),
                 unreachable ? QStringLiteral("Không kết nối được dịch vụ, phiên đăng nhập vẫn "
                                              "được giữ")
                             : QString());
        // Whatever the failure, no dialog and no error text: the outcome shows only through the
        // panels and the notice.
        QCOMPARE(dialogs.count(), 0);
        QCOMPARE(model.errorMessage(), QString());
        // A refusal removes the user from the record and the token from the credentials; the
        // phone, cap, selection and flavor stay as stored.
        const QJsonObject stored = f.storedRecord();
        QCOMPARE(stored.value("userInfo").isObject(), kept);
        QCOMPARE(f.credentials.tokens.value(demo.userId),
                 kept ? demo.accessToken : QString());
        QCOMPARE(stored.value("phone").toString(), QStringLiteral("0901234567"));
        QCOMPARE(stored.value("maxVazaZoro").toDouble(), 1500000.0);
        QCOMPARE(stored.value("selectedService").toString(), QStringLiteral("P,F"));
        QCOMPARE(stored.value("flavor").toString(), QStringLiteral("prod"));

        // The next check run speaks for the service from then on.
        model.checkRun()->startToCheck();
        QCOMPARE(model.unreachableNotice(), QString());
    }

    void login_data()
    {
        QTest::addColumn<bool>("byPhone");
        QTest::addColumn<QString>("phone");   // typed into the field; null: never typed
        QTest::addColumn<QString>("secret");  // the PIN or the token, as typed
        QTest::addColumn<QString>("code");    // typed into the code dialog; null: none asked
        QTest::addColumn<QString>("dialog");  // the "Lỗi" dialog's message; empty: none
        QTest::addColumn<QString>("sentKey"); // which field carries what was sent; empty: nothing
        QTest::addColumn<QString>("sent");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("error");

        // demo is answered with a one-time code request; direct is answered with a token straight
        // after its PIN.
        const StandInAccount demo = StandInService::demoAccount();
        const StandInAccount direct = StandInService::directAccount();

        // An empty PIN is refused with a "Lỗi" dialog before any request.
        QTest::newRow("empty PIN: a dialog, nothing sent")
            << true << demo.phone << "" << QString() << "Vui lòng nhập PIN"
            << "" << QString() << false << "";
        // A PIN is sent untrimmed, so blanks reach the service and come back as its error text.
        QTest::newRow("PIN of blanks goes to the service")
            << true << demo.phone << "  " << QString() << ""
            << "pin"
            << "  " << false << "Mã PIN không đúng";
        // The one-time code is trimmed before it is sent: " 123 " would go out as "123".
        QTest::newRow("PIN, then the one-time code trimmed")
            << true << demo.phone << demo.pin << " " + demo.otp + " "
            << ""
            << "login_otp" << demo.otp << true << "";
        QTest::newRow("PIN answered with a token: no code asked")
            << true << direct.phone << direct.pin << QString() << ""
            << "pin" << direct.pin << true << "";
        // A missing phone shows as the error text under the button, not as a dialog.
        QTest::newRow("no phone ever typed: a failure text, nothing sent")
            << true << QString() << demo.pin << QString() << ""
            << "" << QString() << false << "Vui lòng nhập số điện thoại";
        QTest::newRow("empty token: a dialog, nothing sent")
            << false << QString() << "" << QString() << "Vui lòng nhập token"
            << "" << QString() << false << "";
        // The token is trimmed: two spaces, the token and a newline go out as the token alone.
        QTest::newRow("token sent trimmed") << false << QString() << "  " + demo.accessToken + "\n"
                                            << QString() << ""
                                            << "access_token" << demo.accessToken << true << "";
        // A token of blanks trims to an empty string, which is still sent and refused by the
        // service.
        QTest::newRow("token of blanks sent empty, the service's text shown")
            << false << QString() << "   " << QString() << ""
            << "access_token"
            << "" << false << "Access token không hợp lệ";
    }

    // The code dialog keeps the user's place: an empty code is refused before any request, one
    // the service refuses asks again saying why; only "Gửi lại mã" has another code sent.
    void codeDialogKeepsItsPlace_data()
    {
        // sent tells whether the code reached the service; error is the text shown in the code
        // dialog.
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("error");

        QTest::newRow("empty: refused here") << "" << false << "Vui lòng nhập OTP";
        QTest::newRow("blanks: refused here") << "  " << false << "Vui lòng nhập OTP";
        QTest::newRow("wrong: the service's words, asked again")
            << "000000" << true << "Mã OTP không đúng hoặc đã hết hạn";
    }

    // The demo account's PIN login asks for a code first; each step after that is checked against
    // the requests recorded from then on.
    void codeDialogKeepsItsPlace()
    {
        QFETCH(QString, code);
        QFETCH(bool, sent);
        QFETCH(QString, error);
        const StandInAccount demo = StandInService::demoAccount();
        HomeFixture f(_standIn);
        HomePageModel model(&f.context);
        QSignalSpy codeAsked(&model, &HomePageModel::otpRequested);
        model.setPhoneText(demo.phone);
        model.setPinText(demo.pin);
        model.onUserLogin();
        QTRY_COMPARE(codeAsked.count(), 1);
        const QString loginPath = configText(EncodedConfig::pathPhoneLogin);
        // Both the PIN and the code go to the same login path, so requests are told apart by which
        // field they carry.
        const auto sentWith = [&](const char *key) {
            const auto calls = _standIn.requests(loginPath);
            return std::count_if(calls.cbegin(), calls.cend(),
                                 [key](const StandInService::ReceivedRequest &call) {
                                     return !call.value(QLatin1String(key)).isNull();
                                 });
        };
        // Drops the PIN request of the first step, so the counts below start after the first code
        // request.
        _standIn.clearRequests();

        model.verifyOtp(code);
        // A code the service refuses makes the model ask for the code again, a second
        // otpRequested.
        if (sent)
            QTRY_COMPARE(codeAsked.count(), 2);
        QCOMPARE(model.otpError(), error);
        QCOMPARE(sentWith("login_otp"), sent ? 1 : 0);
        QCOMPARE(sentWith("pin"), 0);
        QVERIFY(!model.signedIn());
        QCOMPARE(model.errorMessage(), QString());

        // Resending repeats the PIN request, which asks for the code once more and clears the
        // dialog's error.
        model.resendOtp();
        QTRY_COMPARE(codeAsked.count(), sent ? 3 : 2);
        QCOMPARE(sentWith("pin"), 1);
        QCOMPARE(model.otpError(), QString());
        // Verifying the right code signs in without sending the PIN again, so the PIN count stays
        // at one.
        model.verifyOtp(demo.otp);
        QTRY_VERIFY(model.signedIn());
        QCOMPARE(sentWith("pin"), 1);
    }

    // Types the row's input, starts the login, answers the code dialog when the row has a code,
    // then compares what was sent and what the screen keeps.
    void login()
    {
        QFETCH(bool, byPhone);
        QFETCH(QString, phone);
        QFETCH(QString, secret);
        QFETCH(QString, code);
        QFETCH(QString, dialog);
        QFETCH(QString, sentKey);
        QFETCH(QString, sent);
        QFETCH(bool, signedIn);
        QFETCH(QString, error);

        HomeFixture f(_standIn);
        HomePageModel model(&f.context);
        QSignalSpy dialogs(&model, &HomePageModel::simpleDialogRequested);
        QSignalSpy codeAsked(&model, &HomePageModel::otpRequested);
        QSignalSpy overlays(&model, &HomePageModel::showLoading);
        // Leaving the phone unset, not setting it empty, is what the "never typed" row tests.
        if (!phone.isNull())
            model.setPhoneText(phone);
        model.setLoginByPhone(byPhone);
        (byPhone ? model.setPinText(secret) : model.setTokenText(secret));
        // Clears requests from earlier steps so only this login's requests are counted.
        _standIn.clearRequests();

        model.onUserLogin();
        // A refused field gives exactly one dialog with the message and the title "Lỗi", and no
        // loading overlay.
        if (!dialog.isEmpty()) {
            QCOMPARE(dialogs.count(), 1);
            QCOMPARE(dialogs.first(), (QVariantList{dialog, QStringLiteral("Lỗi")}));
            QCOMPARE(overlays.count(), 0);
        }
        if (!code.isNull()) {
            QTRY_COMPARE(codeAsked.count(), 1);
            QVERIFY(!model.signedIn());
            model.verifyOtp(code);
        }
        // When something was sent, waits until the login either succeeds or shows an error.
        if (!sentKey.isEmpty())
            QTRY_VERIFY(model.signedIn() || model.showsErrorMessage());

        const auto calls = _standIn.requests(
            configText(byPhone ? EncodedConfig::pathPhoneLogin : EncodedConfig::pathTokenLogin));
        // No sentKey means no request at all reached the login path of the chosen mode.
        QCOMPARE(calls.isEmpty(), sentKey.isEmpty());
        if (!sentKey.isEmpty())
            QCOMPARE(calls.last().value(sentKey), sent);
        QCOMPARE(codeAsked.count(), code.isNull() ? 0 : 1);
        QCOMPARE(model.signedIn(), signedIn);
        QCOMPARE(model.errorMessage(), error);
        QCOMPARE(model.showsErrorMessage(), !error.isEmpty());
        // Nothing typed is lost, whatever the outcome.
        QCOMPARE(model.isLoginByPhone(), byPhone);
        QCOMPARE(byPhone ? model.pinText() : model.tokenText(), secret);
        QCOMPARE(model.phoneText(), phone.isNull() ? QString() : phone);
        // A success stores the user under the id the config now holds and puts a token in the
        // credentials under that id; a failure stores no user.
        if (signedIn) {
            QVERIFY(model.showsAllowancePanel());
            const QString userId = f.config.userInfo()->userId;
            QCOMPARE(f.storedRecord().value("userInfo").toObject().value("user_id").toString(),
                     userId);
            QVERIFY(f.credentials.tokens.contains(userId));
        } else {
            QVERIFY(f.storedRecord().value("userInfo").isNull());
        }
    }

    // Every accepted form arrives as +84901234567: separators are dropped and a leading national 0
    // or bare 84 becomes +84; for example "090 123 4567" gives +84901234567.
    void phoneFormsReachTheServiceAsOneNumber_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent");     // "phone_no" of both login calls; null: none
        QTest::addColumn<QString>("liveHint"); // under the field while typing
        QTest::addColumn<QString>("hint");     // under the field after "Login"

        const QString number = QStringLiteral("+84901234567");
        const QString invalid = QStringLiteral("Số điện thoại không hợp lệ");
        QTest::newRow("national form") << "0901234567" << number << "" << "";
        QTest::newRow("with +84") << "+84901234567" << number << "" << "";
        QTest::newRow("with 84") << "84901234567" << number << "" << "";
        QTest::newRow("national, spaces") << "090 123 4567" << number << "" << "";
        QTest::newRow("national, dots") << "0901.234.567" << number << "" << "";
        QTest::newRow("+84, spaces") << "+84 90 123 45 67" << number << "" << "";
        QTest::newRow("84, dots") << "84.901.234.567" << number << "" << "";
        // Letters make the hint show while typing; a number one digit short is told only when
        // Login is pressed.
        QTest::newRow("letters: told at once, nothing sent")
            << "09012345ab" << QString() << invalid << invalid;
        QTest::newRow("a digit short: told at Login, nothing sent")
            << "090123456" << QString() << "" << invalid;
        QTest::newRow("emptied field: told at Login, nothing sent")
            << "" << QString() << ""
            << "Vui lòng nhập số điện thoại";
    }

    // Checks the hint while typing and after Login, then either that nothing was sent or that both
    // login calls carried the same number.
    void phoneFormsReachTheServiceAsOneNumber()
    {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        QFETCH(QString, liveHint);
        QFETCH(QString, hint);
        const StandInAccount demo = StandInService::demoAccount();
        const QString loginPath = configText(EncodedConfig::pathPhoneLogin);

        HomeFixture f(_standIn);
        HomePageModel model(&f.context);
        QSignalSpy codeAsked(&model, &HomePageModel::otpRequested);
        QSignalSpy overlays(&model, &HomePageModel::showLoading);
        model.setPhoneText(typed);
        model.setPinText(demo.pin);
        // The live hint is read straight after typing, before any login.
        QCOMPARE(model.phoneHint(), liveHint);
        _standIn.clearRequests();

        model.onUserLogin();
        // A refused number shows only the hint: no overlay, no error text, no request.
        if (sent.isNull()) {
            QCOMPARE(model.phoneHint(), hint);
            QCOMPARE(overlays.count(), 0);
            QCOMPARE(model.errorMessage(), QString());
            QTest::qWait(50);
            QVERIFY(_standIn.requests(loginPath).isEmpty());
            // What was typed stays, as typed, until it is mended.
            QCOMPARE(model.phoneText(), typed);
            // Typing a valid number clears the hint.
            model.setPhoneText(demo.phone);
            QCOMPARE(model.phoneHint(), QString());
            return;
        }
        // The PIN call and the code call both carry phone_no, so two requests with the same number
        // are expected.
        QTRY_COMPARE(codeAsked.count(), 1);
        model.verifyOtp(demo.otp);
        QTRY_VERIFY(model.signedIn());
        const auto calls = _standIn.requests(loginPath);
        QCOMPARE(calls.size(), 2);
        for (const auto &call : calls)
            QCOMPARE(call.value("phone_no"), sent);
        QCOMPARE(model.phoneHint(), QString());
    }

    // A wrong PIN first leaves an error; the right PIN then leads to the code dialog, which is
    // cancelled.
    void codeDialogCancelledLeavesThePanelAsItWas()
    {
        const StandInAccount demo = StandInService::demoAccount();
        HomeFixture f(_standIn);
        HomePageModel model(&f.context);
        QSignalSpy codeAsked(&model, &HomePageModel::otpRequested);
        model.setPhoneText(demo.phone);
        model.setPinText(QStringLiteral("111111"));
        model.onUserLogin();
        QTRY_VERIFY(model.showsErrorMessage());
        const QString failure = model.errorMessage();

        // The error is not cleared when a new attempt starts.
        model.setPinText(demo.pin);
        model.onUserLogin();
        // The last failure stays under the button while the next attempt runs.
        QCOMPARE(model.errorMessage(), failure);
        QTRY_COMPARE(codeAsked.count(), 1);
        QSignalSpy closed(&model, &HomePageModel::closeAllPopups);
        const QString loginPath = configText(EncodedConfig::pathPhoneLogin);
        const qsizetype sentBefore = _standIn.requests(loginPath).size();
        // Cancelling closes the popups once, sends nothing and leaves the last error and the login
        // panel in place.
        model.cancelOtp();

        QCOMPARE(closed.count(), 1);
        QCOMPARE(_standIn.requests(loginPath).size(), sentBefore);
        QCOMPARE(model.errorMessage(), failure);
        QVERIFY(model.showsLoginPanel());
    }

    // One login at a time, and none once signed in: each can cost the user another one-time
    // code, and repeated ones lock the account.
    void loginRefusedWhileOneIsOnItsWayOrSignedIn_data()
    {
        QTest::addColumn<bool>("byPhone");
        QTest::addColumn<bool>("signedInFirst"); // else: asked again while the first is on its way
        QTest::newRow("PIN, while on its way") << true << false;
        QTest::newRow("token, while on its way") << false << false;
        QTest::newRow("PIN, once signed in") << true << true;
        QTest::newRow("token, once signed in") << false << true;
    }

    // Sets up both modes with the direct account, which signs in without a code, then tries a
    // second login and a code while the first is on its way or once signed in.
    void loginRefusedWhileOneIsOnItsWayOrSignedIn()
    {
        QFETCH(bool, byPhone);
        QFETCH(bool, signedInFirst);
        const StandInAccount direct = StandInService::directAccount();
        const QString path =
            configText(byPhone ? EncodedConfig::pathPhoneLogin : EncodedConfig::pathTokenLogin);
        HomeFixture f(_standIn);
        HomePageModel model(&f.context);
        // Waits for start-up to settle on the login panel before typing.
        QTRY_VERIFY(model.showsLoginPanel());
        model.setLoginByPhone(byPhone);
        model.setPhoneText(direct.phone);
        model.setPinText(direct.pin);
        model.setTokenText(direct.accessToken);
        // The 300 ms delay keeps the first request on its way while the second attempt is made.
        if (!signedInFirst)
            _standIn.injectFault(path, StandInService::Fault::latency(std::chrono::milliseconds(300)));
        model.onUserLogin();
        if (signedInFirst)
            QTRY_VERIFY(model.signedIn());
        // Made after the first login, so it counts only overlays from the second attempt and the
        // stray code.
        QSignalSpy loading(&model, &HomePageModel::showLoading);
        model.onUserLogin();
        // No code was asked for, so verifying one must send nothing either.
        model.verifyOtp(QStringLiteral("246810"));
        QCOMPARE(loading.count(), 0);
        QTRY_VERIFY(model.signedIn());
        // Exactly one request on the chosen path; the phone path stays empty in token mode, so the
        // stray code reached no service.
        QTRY_COMPARE(_standIn.requests(path).size(), 1);
        QCOMPARE(_standIn.requests(configText(EncodedConfig::pathPhoneLogin)).size(),
                 byPhone ? 1 : 0);
    }

    // A wrong PIN for the direct account leaves an error that the successful retry must clear.
    void successClearsTheLastFailure()
    {
        const StandInAccount direct = StandInService::directAccount();
        HomeFixture f(_standIn);
        HomePageModel model(&f.context);
        model.setPhoneText(direct.phone);
        model.setPinText(QStringLiteral("000000"));
        model.onUserLogin();
        QTRY_VERIFY(model.showsErrorMessage());

        model.setPinText(direct.pin);
        model.onUserLogin();
        QTRY_VERIFY(model.signedIn());
        QCOMPARE(model.errorMessage(), QString());
        QVERIFY(!model.showsErrorMessage());
    }

    // Each edit is written to config and to the stored record at once, including an empty field,
    // which is stored as an empty string rather than left out.
    void phoneEditsAreSavedAtOnce()
    {
        HomeFixture f(_standIn);
        HomePageModel model(&f.context);
        for (const QString &typed : {QStringLiteral("0"), QStringLiteral("09"), QString("")}) {
            model.setPhoneText(typed);
            QCOMPARE(f.config.phone(), std::optional<QString>(typed));
            QCOMPARE(f.storedRecord().value("phone").toString(), typed);
        }
    }

    // Any published version that differs from the model's own shows the notice, an older one
    // included.
    void updateNotice_data()
    {
        QTest::addColumn<QString>("published");
        QTest::addColumn<bool>("shown");
        QTest::newRow("equal version: no notice") << HomePageModel::version() << false;
        QTest::newRow("newer version: the notice") << "99.1.1" << true;
        QTest::newRow("older version: the notice too") << "22.11.22" << true;
    }

    // The check runs on its own after construction, so the version is waited for; it is kept and
    // titled even when no notice is shown.
    void updateNotice()
    {
        QFETCH(QString, published);
        QFETCH(bool, shown);
        answerUpdateChecks(StandInService::Fault::raw(200, updateDocument(published)));
        HomeFixture f(_standIn);
        HomePageModel model(&f.context);

        QTRY_COMPARE(model.updateNotice()->latestVersion(), published);
        QCOMPARE(model.updateNotice()->showsUpdateNotice(), shown);
        QCOMPARE(model.updateNotice()->updateNoticeTitle(),
                 "CÓ PHIÊN BẢN MỚI (" + published + ")");
        QCOMPARE(model.updateNotice()->updateNotes(), QStringLiteral("- Sửa lỗi\n- Nhanh hơn"));
    }

    void aSessionTheDiskHasNoRoomForIsSaid_data()
    {
        QTest::addColumn<bool>("diskFull");
        QTest::addColumn<QString>("said");
        QTest::newRow("a full disk")
            << true << u"Ổ đĩa đầy, không lưu được cài đặt và đăng nhập"_qs;
        // Said once at start, as a locked store.
        QTest::newRow("another failure: logged only") << false << QString();
    }

    // The cap or the services changed while the disk has no room: the home screen says so
    // until a save goes through.
    void aSessionTheDiskHasNoRoomForIsSaid()
    {
        // Starts signed in without a stored phone and waits, up to 20 seconds, for the allowance
        // panel before making saves fail.
        QFETCH(bool, diskFull);
        QFETCH(QString, said);
        HomeFixture f(_standIn);
        f.storeRecord(QStringLiteral(R"({"userInfo":{"user_name":"%2","user_id":"%1"}})"));
        HomePageModel model(&f.context);
        QVERIFY(QTest::qWaitFor([&] { return model.showsAllowancePanel(); }, 20000));
        // Made after start-up, so only changes caused by the failing save are counted.
        QSignalSpy changes(&model, &HomePageModel::saveFailureChanged);

        // The second argument of PreferencesError marks a full disk; only that kind of refusal
        // sets the failure text and emits saveFailureChanged.
        f.store->refusal = PreferencesError("Cannot write \"tessomar_config\": no", diskFull);
        f.config.setMaxVazaZoro(1234000);
        model.cacheConfig();
        QCOMPARE(model.saveFailure(), said);
        QCOMPARE(changes.size(), said.isEmpty() ? 0 : 1);

        // With the refusal gone the next save clears the text and writes the record, whose
        // serialized form now contains the new cap 1234000.
        f.store->refusal.reset();
        model.cacheConfig();
        QCOMPARE(model.saveFailure(), QString());
        QVERIFY(std::get<QString>(f.store->values.value(SessionStorage::recordKey))
                    .contains(u"1234000"_qs));
    }

    // The product type picks the link: "android" reads the "android" key and "macos" the "mac"
    // key; a missing, blank, non-web or malformed link opens nothing.
    void downloadLink_data()
    {
        QTest::addColumn<QString>("productType");
        QTest::addColumn<QJsonObject>("links");
        QTest::addColumn<QString>("opened"); // empty: nothing opened

        const QJsonObject both{{"android", "https://example.test/tallyvane.apk"},
                               {"mac", "http://example.test/Tallyvane.dmg"}};
        QTest::newRow("https link of the platform opened")
            << "android" << both << "https://example.test/tallyvane.apk";
        QTest::newRow("http link of the platform opened")
            << "macos" << both << "http://example.test/Tallyvane.dmg";
        QTest::newRow("no link for this platform: only closes") << "debian" << both << "";
        QTest::newRow("link not published: only closes") << "android" << QJsonObject() << "";
        QTest::newRow("blank link: only closes")
            << "android" << QJsonObject{{"android", "  "}} << "";
        QTest::newRow("not a web address: only closes")
            << "android" << QJsonObject{{"android", "file:///etc/passwd"}} << "";
        QTest::newRow("not an address: only closes")
            << "android" << QJsonObject{{"android", "http://exa mple.test/x"}} << "";
    }

    // Waits for the notice of version 99.1.1, then presses download.
    void downloadLink()
    {
        QFETCH(QString, productType);
        QFETCH(QJsonObject, links);
        QFETCH(QString, opened);
        answerUpdateChecks(StandInService::Fault::raw(200, updateDocument("99.1.1", links)));
        HomeFixture f(_standIn);
        HomePageModel model(&f.context);
        model.updateNotice()->setProductType(productType);
        QTRY_VERIFY(model.updateNotice()->showsUpdateNotice());

        // Download hides the notice in every row; the fixture's opener records what it was asked
        // to open.
        model.updateNotice()->downloadUpdate();
        QVERIFY(!model.updateNotice()->showsUpdateNotice());
        QCOMPARE(f.opener.opened, opened.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(opened)});
    }

    // The keychain fails inside each task the screen starts and does not wait for: the failure
    // ends the screen's waiting state, is shown, and is logged.
    void failureInAStartedTaskIsShownAndLogged_data()
    {
        QTest::addColumn<StartedTask>("task");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<QString>("dialog"); // empty: the failure shows under "Login"

        QTest::newRow("start-up: the refused token cannot be removed")
            << StartedTask::StartUp << "The check of the stored session"
            << "Khởi động không xong: Keychain hỏng";
        QTest::newRow("token login") << StartedTask::TokenLogin << "A token login" << "";
        QTest::newRow("PIN login answered with a token")
            << StartedTask::PinLogin << "A PIN login" << "";
        QTest::newRow("one-time-code login")
            << StartedTask::CodeLogin << "A one-time-code login" << "";
        QTest::newRow("log-out") << StartedTask::LogOut << "The log-out"
                                 << "Đăng xuất không xong: Keychain hỏng";
    }

    // Each credentials operation throws once the keychain is broken; the test waits for the
    // warning and checks how the failure reaches the screen.
    void failureInAStartedTaskIsShownAndLogged()
    {
        QFETCH(StartedTask, task);
        QFETCH(QString, logged);
        QFETCH(QString, dialog);
        const StandInAccount demo = StandInService::demoAccount();
        const StandInAccount direct = StandInService::directAccount();
        const auto breakKeychain = [](HomeFixture &f) {
            f.credentials.onOperation = [](const QString &) {
                throw std::runtime_error("Keychain hỏng");
            };
        };

        HomeFixture f(_standIn);
        // Start-up and log-out need a stored session to act on.
        const bool signedInFirst = task == StartedTask::StartUp || task == StartedTask::LogOut;
        if (signedInFirst)
            f.storeRecord(signedInRecord);
        // A revoked token makes the start-up check remove the token, which is the keychain step
        // that throws; the keychain is broken before construction because the check starts there.
        if (task == StartedTask::StartUp) {
            _standIn.revokeToken(demo.accessToken);
            breakKeychain(f);
        }
        HomePageModel model(&f.context);
        QSignalSpy dialogs(&model, &HomePageModel::simpleDialogRequested);
        QSignalSpy overlaysClosed(&model, &HomePageModel::hideLoading);
        QSignalSpy replaced(&model, &HomePageModel::newHomePageRequested);
        QTRY_VERIFY(!model.isLoading());
        // For the other tasks start-up runs with a working keychain and only the task itself
        // fails.
        if (task != StartedTask::StartUp)
            breakKeychain(f);

        switch (task) {
        case StartedTask::StartUp:
            break;
        case StartedTask::TokenLogin:
            model.setLoginByPhone(false);
            model.setTokenText(demo.accessToken);
            model.onUserLogin();
            break;
        case StartedTask::PinLogin:
            model.setPhoneText(direct.phone);
            model.setPinText(direct.pin);
            model.onUserLogin();
            break;
        case StartedTask::CodeLogin: {
            QSignalSpy codeAsked(&model, &HomePageModel::otpRequested);
            model.setPhoneText(demo.phone);
            model.setPinText(demo.pin);
            model.onUserLogin();
            QTRY_COMPARE(codeAsked.count(), 1);
            model.verifyOtp(demo.otp);
            break;
        }
        case StartedTask::LogOut:
            model.logout();
            break;
        }

        // The warning is the "tallyvane.home" category, the task's name, " failed: " and the
        // exception text; QTRY_VERIFY2 prints every collected warning if it never appears.
        const QString line = u"tallyvane.home "_qs + logged + u" failed: Keychain hỏng"_qs;
        QTRY_VERIFY2(warnings.contains(line), qPrintable(warnings.join(u'\n')));
        // Login failures hide the overlay and show the exception text under Login; start-up and
        // log-out failures show one "Lỗi" dialog instead.
        if (dialog.isEmpty()) {
            QVERIFY(overlaysClosed.count() > 0);
            QCOMPARE(model.errorMessage(), QStringLiteral("Keychain hỏng"));
            QVERIFY(model.showsErrorMessage());
        } else {
            QCOMPARE(dialogs.count(), 1);
            QCOMPARE(dialogs.first(), (QVariantList{dialog, QStringLiteral("Lỗi")}));
        }
        QVERIFY(!model.isLoading());
        // A failing log-out still asks for a new home page.
        QCOMPARE(replaced.count(), task == StartedTask::LogOut ? 1 : 0);
    }

    // Logs out a restored session and then builds the screen that replaces it on the same context.
    void logoutKeepsTheRestStored()
    {
        const StandInAccount demo = StandInService::demoAccount();
        HomeFixture f(_standIn);
        f.storeRecord(signedInRecord);
        HomePageModel model(&f.context);
        QTRY_VERIFY(model.showsAllowancePanel());
        QSignalSpy replaced(&model, &HomePageModel::newHomePageRequested);

        model.logout();
        QTRY_COMPARE(replaced.count(), 1);
        // Only the user and its token go; the phone, cap, selection and flavor remain, and the
        // check run's total becomes invalid.
        QVERIFY(!f.config.signedIn());
        QVERIFY(!f.credentials.tokens.contains(demo.userId));
        const QJsonObject stored = f.storedRecord();
        QVERIFY(stored.value("userInfo").isNull());
        QCOMPARE(stored.value("phone").toString(), QStringLiteral("0901234567"));
        QCOMPARE(stored.value("maxVazaZoro").toDouble(), 1500000.0);
        QCOMPARE(stored.value("selectedService").toString(), QStringLiteral("P,F"));
        QCOMPARE(stored.value("flavor").toString(), QStringLiteral("prod"));
        QVERIFY(!model.checkRun()->total().isValid());

        // The screen that replaces it: the login panel at once, fresh fields, the selection kept.
        HomePageModel next(&f.context);
        QVERIFY(next.showsLoginPanel());
        QCOMPARE(next.phoneText(), QString());
        QCOMPARE(next.errorMessage(), QString());
        QVERIFY(next.isLoginByPhone());
        QCOMPARE(next.checkRun()->services(), (QStringList{"P", "F"}));
        QCOMPARE(next.maxCorpText(), QStringLiteral("1500000"));
    }

    // The answer text names the row's case and is also searched for in the logged lines of dropped
    // answers.
    void lateAnswersAreIgnored_data()
    {
        QTest::addColumn<QString>("answer"); // "the token check", "the update check", "a PIN login"
        QTest::addColumn<bool>("loggedOut"); // else the screen is gone altogether
        QTest::newRow("token refused after log-out") << "the token check" << true;
        QTest::newRow("token refused after the screen is gone") << "the token check" << false;
        QTest::newRow("newer version after log-out") << "the update check" << true;
        QTest::newRow("newer version after the screen is gone") << "the update check" << false;
        QTest::newRow("PIN login after the screen is gone") << "a PIN login" << false;
    }

    // Delays one answer by 200 ms, logs out or destroys the screen before it arrives, then checks
    // that the answer changes nothing.
    void lateAnswersAreIgnored()
    {
        QFETCH(QString, answer);
        QFETCH(bool, loggedOut);
        using Fault = StandInService::Fault;
        const StandInAccount demo = StandInService::demoAccount();
        const StandInAccount direct = StandInService::directAccount();
        const auto slow = Fault::latency(std::chrono::milliseconds(200));

        HomeFixture f(_standIn);
        if (answer == u"the token check") {
            f.storeRecord(signedInRecord);
            _standIn.revokeToken(demo.accessToken);
            _standIn.injectFault(configText(EncodedConfig::pathTokenLogin), slow);
        } else if (answer == u"the update check") {
            Fault newer = Fault::raw(200, updateDocument("99.1.1"));
            // A newer version answered with the same delay as the other rows.
            newer.delay = slow.delay;
            answerUpdateChecks(newer);
        } else {
            _standIn.injectFault(configText(EncodedConfig::pathPhoneLogin), slow);
        }
        auto model = std::make_unique<HomePageModel>(&f.context);
        if (answer == u"a PIN login") {
            model->setPhoneText(direct.phone);
            model->setPinText(direct.pin);
            model->onUserLogin();
        }
        // Spies are made before the log-out or destruction so any later change would be counted.
        QSignalSpy changes(model.get(), &HomePageModel::bodyChanged);
        QSignalSpy notices(model->updateNotice(), &UpdateNoticeModel::showsUpdateNoticeChanged);
        QSignalSpy replaced(model.get(), &HomePageModel::newHomePageRequested);
        if (loggedOut) {
            model->logout();
            QTRY_COMPARE(replaced.count(), 1);
            // Drops the body changes caused by the log-out itself.
            changes.clear(); // the log-out's own
        } else {
            model.reset();
        }
        // Snapshots keychain operations, the stored record and the sign-in state after the screen
        // is replaced or gone; the late answer must leave all three unchanged.
        const QStringList keychainBefore = f.credentials.operations;
        const QString recordBefore =
            std::get<QString>(f.store->values.value(SessionStorage::recordKey));
        const bool signedInBefore = f.config.signedIn();

        // Waits until exactly one dropped-answer line names this answer, which shows that it
        // arrived and was ignored.
        QTRY_COMPARE(ignoredAnswers.filter(answer).size(), 1);
        QCOMPARE(f.credentials.operations, keychainBefore);
        QCOMPARE(std::get<QString>(f.store->values.value(SessionStorage::recordKey)), recordBefore);
        QCOMPARE(f.config.signedIn(), signedInBefore);
        // Only a logged-out screen still exists; after a log-out the token check it started never
        // finishes, so it stays loading.
        if (model) {
            QVERIFY(model->isLoading() || answer != u"the token check");
            QCOMPARE(changes.count(), 0);
            QCOMPARE(notices.count(), 0);
            QCOMPARE(model->updateNotice()->latestVersion(), QString());
        }
    }

    // Finishing each selected service with a zero amount and an empty string hides the overlay
    // once, after the last one.
    void busyFlagDrivesTheOverlay()
    {
        HomeFixture f(_standIn);
        HomePageModel model(&f.context);
        QSignalSpy shown(&model, &HomePageModel::showLoading);
        QSignalSpy hidden(&model, &HomePageModel::hideLoading);

        model.checkRun()->startToCheck();
        QCOMPARE(shown.count(), 1);
        QCOMPARE(hidden.count(), 0);
        for (const QString &service : model.checkRun()->services())
            model.checkRun()->onFinishLoadService(service, 0.0, QString());
        QCOMPARE(shown.count(), 1);
        QCOMPARE(hidden.count(), 1);
    }

    // Month 0 is the current period; month 1 moves the period start back one month, and choosing
    // month 0 again restores it.
    void choosingAMonthMovesThePeriod()
    {
        HomeFixture f(_standIn);
        HomePageModel model(&f.context);
        const QDateTime thisPeriod = model.checkRun()->periodStart();
        model.setSelectedMonth(HomePageModel::months().at(1));
        QCOMPARE(model.checkRun()->periodStart(), thisPeriod.addMonths(-1));
        model.setSelectedMonth(HomePageModel::months().at(0));
        QCOMPARE(model.checkRun()->periodStart(), thisPeriod);
    }

    // 336 characters with 14 newlines, the last one ending the text.
    void changeLogIsFourteenLines()
    {
        const QString log = HomePageModel::changeLog();
        QCOMPARE(log.size(), 336);
        QCOMPARE(log.count(u'\n'), 14);
        QVERIFY(log.endsWith(QStringLiteral("cộng sai tiền\"\n")));
    }

    // QML builds the model with "app" set as an initial property, so the context is in place
    // before start-up runs; the single save shows the start-up steps ran once.
    void madeByQmlWithItsContext()
    {
        HomeFixture f(_standIn);
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import Tallyvane\nHomePageModel {}", QUrl());
        const std::unique_ptr<QObject> made(component.createWithInitialProperties(
            {{QStringLiteral("app"), QVariant::fromValue(&f.context)}}));
        auto *model = qobject_cast<HomePageModel *>(made.get());
        QVERIFY2(model, qPrintable(component.errorString()));

        QCOMPARE(model->checkRun()->context(), &f.context);
        QVERIFY(model->showsLoginPanel());
        // The start-up steps ran once, with the context in place.
        QCOMPARE(f.saves(), 1);
    }
};

// Runs the suite with a QCoreApplication and no GUI; the moc include supplies the meta-object for
// the Q_OBJECT test class defined in this file.
QTEST_GUILESS_MAIN(TestHomePageModel)
#include "tst_home_page_model.moc"
