#include "api_service.h"
#include "json.h"
#include "session_record.h"
#include "encoded_config.h"
#include "service_client.h"
#include "memory_preferences_store.h"
#include "service_kind.h"
#include "service_test_support.h"
#include "stand_in_service.h"
#include "base64_text.h"
#include "blank_text.h"

#include <QTcpServer>
#include <QTest>

using Fault = StandInService::Fault;
using Pairs = QList<QPair<QString, QString>>;
// Registers Fault with Qt's meta-type system; without it QTest::addColumn<Fault> and QFETCH(Fault,
// ...) would not compile.
Q_DECLARE_METATYPE(Fault)

namespace {

// Serialises with Json::dump, so the same bytes serve as an injected answer and as the exact text
// the cache tests compare against.
QByteArray body(const Json &json)
{
    return QByteArray::fromStdString(json.dump());
}

// The caller's own pairs: everything the form holds before the envelope starts.
Pairs ownPairs(const StandInService::ReceivedRequest &request)
{
    // Collects pairs in their sent order, so a QCOMPARE against an expected Pairs list also checks
    // field order.
    Pairs pairs;
    for (const auto &pair : request.form) {
        // The first "country" key ends the caller's part; a form without one is returned whole,
        // and an empty form gives an empty list.
        if (pair.first == u"country")
            break;
        pairs.append(pair);
    }
    return pairs;
}

// Picks which of the three ApiService login calls login() makes in the data-driven login tests.
enum class Login { Pin, Otp, Token };

// Every call the client makes, each a kind of its own on the wire.
enum class Call {
    PinLogin,
    OtpLogin,
    TokenLogin,
    TripPage,
    ParcelPage,
    FoodPage,
    TripCheck,
    FoodCheck,
    Update,
};

// A listener on another loopback address: a redirect's target, which must never be reached.
class ElsewhereListener {
public:
    ElsewhereListener()
    {
        _server.listen(QHostAddress(QStringLiteral("127.0.0.2")), 0);
        QObject::connect(&_server, &QTcpServer::newConnection, [this] {
            // Drains every pending connection on each signal, so two arrivals in one event still
            // count as two.
            while (QTcpSocket *socket = _server.nextPendingConnection()) {
                ++connections;
                // Closing at once means a followed redirect gets no answer; only the count in
                // connections records that it happened.
                socket->close();
            }
        });
    }
    // Checked by the test before it relies on the listener, so a bind failure is reported as such
    // rather than as zero connections.
    bool listening() const { return _server.isListening(); }
    QByteArray url(const QByteArray &path) const
    {
        return "http://127.0.0.2:" + QByteArray::number(_server.serverPort()) + '/' + path;
    }
    // Incremented by the newConnection handler; it can only change while the event loop runs,
    // hence the processEvents call in the redirect test.
    int connections = 0;

private:
    QTcpServer _server;
};

// Hides the differing signatures: verifyOtp takes the code before the phone, and the token login
// ignores the phone entirely.
QCoro::Task<UserRecord> login(ApiService &api, Login kind, const QString &phone, const QString &code)
{
    switch (kind) {
    case Login::Pin:
        return api.verifyPin(phone, code);
    case Login::Otp:
        return api.verifyOtp(code, phone);
    // default covers Login::Token, so the switch returns on every enumerator.
    default:
        return api.loginByToken(code);
    }
}

} // namespace

Q_DECLARE_METATYPE(Login)
Q_DECLARE_METATYPE(Call)

class TestApiService : public QObject {
    Q_OBJECT

    StandInService _standIn;
    std::optional<StandInClient> _client;
    // Raw pointer into the client's shared store, reset in init(); it is valid only while _client
    // holds that client.
    MemoryPreferencesStore *_store = nullptr;

    // Matches the "U-42" member and gift user in the payment rows, so those rows test the
    // signed-in user's own id.
    const QString _userId = QStringLiteral("U-42");

    // Answers the next call of `path` with `answer` (status 200, JSON).
    void answerNext(const QString &path, const Json &answer, int count = 1)
    {
        // Each of the next `count` calls of `path` gets a plain 200 answer carrying the dumped
        // JSON.
        _standIn.injectFault(path, Fault::raw(200, body(answer)), count);
    }

private slots:
    void initTestCase() { _standIn.listen(0); }

    void init()
    {
        // Reset comes before the client is built; the tests that count requests or expect
        // requests() to be empty rely on it happening first.
        _standIn.reset();
        _client.emplace(_standIn);
        _store = _client->store.get();
        // Stores token-1 as the session token; the history test expects it in access_token, and
        // the login rows expect it absent.
        _client->signIn(_userId, QStringLiteral("token-1"));
    }

    // Rows pair a login kind and its inputs with the path the call must hit and the exact pairs it
    // must send before the envelope.
    void loginParameters_data()
    {
        QTest::addColumn<Login>("kind");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("path");
        QTest::addColumn<Pairs>("sent");

        // Field names come from configText, so the token row is written against whatever names the
        // configuration holds; their expected values are "1" and "0".
        const QString field1 = configText(EncodedConfig::tokenLoginField1Name);
        const QString field2 = configText(EncodedConfig::tokenLoginField2Name);
        // Worked example: "0901234567" loses its 0 to give "901234567", and the +84 prefix makes
        // "+84901234567".
        QTest::newRow("PIN: leading 0 dropped")
            << Login::Pin << "0901234567"
            << "1234" << configText(EncodedConfig::pathPhoneLogin)
            << Pairs{{"phone_no", "+84901234567"},
                     {"pin", "1234"},
                     {"login_type", "0"},
                     {"access_token", ""}};
        // Worked example: "84901234567" loses the 0 at index 3 to give "8491234567", so the prefix
        // yields "+848491234567".
        QTest::newRow("PIN: first 0 dropped wherever it stands")
            << Login::Pin << "84901234567"
            << "1234" << configText(EncodedConfig::pathPhoneLogin)
            << Pairs{{"phone_no", "+848491234567"},
                     {"pin", "1234"},
                     {"login_type", "0"},
                     {"access_token", ""}};
        // "912345678" has no 0, so it only gains the prefix; the PIN " 12 " must be sent with its
        // spaces kept.
        QTest::newRow("PIN: number without 0 unchanged")
            << Login::Pin << "912345678"
            << " 12 " << configText(EncodedConfig::pathPhoneLogin)
            << Pairs{{"phone_no", "+84912345678"},
                     {"pin", " 12 "},
                     {"login_type", "0"},
                     {"access_token", ""}};
        // Same form as the PIN rows, except the code travels as login_otp rather than pin.
        QTest::newRow("one-time code") << Login::Otp << "0901234567"
                                       << "654321" << configText(EncodedConfig::pathPhoneLogin)
                                       << Pairs{{"phone_no", "+84901234567"},
                                                {"login_otp", "654321"},
                                                {"login_type", "0"},
                                                {"access_token", ""}};
        // The token login sends no phone; the empty phone column is unused by login().
        QTest::newRow("token") << Login::Token << ""
                               << "tok-9" << configText(EncodedConfig::pathTokenLogin)
                               << Pairs{{"access_token", "tok-9"}, {field1, "1"}, {field2, "0"}};
    }

    void loginParameters()
    {
        QFETCH(Login, kind);
        QFETCH(QString, phone);
        QFETCH(QString, code);
        QFETCH(QString, path);
        QFETCH(Pairs, sent);

        // A success answer with a user record, injected on the row's path so the call returns
        // rather than fails.
        answerNext(path, {{"code", 143}, {"user_data", {{"user_id", 1}, {"access_token", "t"}}}});
        // Signed in meanwhile: the login calls still send their own token, not the stored one.
        const Outcome<UserRecord> outcome = outcomeOf(login(_client->api, kind, phone, code));
        QVERIFY2(!outcome.failed, qPrintable(outcome.error));

        // Exactly one request reaches the path: the call neither retries nor sends anything extra
        // before succeeding.
        const auto requests = _standIn.requests(path);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(ownPairs(requests.first()), sent);
    }

    // Each kind gets the same five rows from the loop, then kind-specific rows follow; the text
    // columns compare exactly.
    void loginAnswers_data()
    {
        QTest::addColumn<Login>("kind");
        QTest::addColumn<Fault>("answer");
        // Null when the login succeeds.
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("accessToken"); // null: absent

        // Wraps a JSON answer as a 200 response, the shape all rows but the error-rule row use.
        const auto ok = [](const Json &answer) { return Fault::raw(200, body(answer)); };
        const Json user = {{"user_name", "An"}, {"user_id", 12345}, {"access_token", "tk"}};
        for (const Login kind : {Login::Pin, Login::Otp, Login::Token}) {
            // The prefix keeps row names unique across the three loop passes, which QTest
            // requires.
            const QByteArray name = kind == Login::Pin   ? "PIN"
                                    : kind == Login::Otp ? "OTP"
                                                         : "token";
            // user_id 12345 arrives as a number and must be read as the text "12345"; "code 143"
            // marks success here.
            QTest::newRow(name + ": numeric user_id read as text")
                << kind << ok({{"code", 143}, {"user_data", user}}) << QString() << "12345"
                << "tk";
            // With user_id absent the record holds the text "null"; this row also shows "flag 140"
            // accepted in place of code.
            QTest::newRow(name + ": user_id missing reads as null")
                << kind << ok({{"flag", 140}, {"user_data", {{"access_token", "tk"}}}}) << QString()
                << "null"
                << "tk";
            // An error answer built by Fault::errorCode passes its own text through as the
            // ServiceError text.
            QTest::newRow(name + ": error rule's text")
                << kind << Fault::errorCode(500, QStringLiteral("Mã PIN không đúng"))
                << "Mã PIN không đúng"
                << ""
                << "";
            // Code 401 maps to the fixed token text whatever message the answer carries.
            QTest::newRow(name + ": token code")
                << kind << ok({{"code", 401}, {"message", "hết hạn"}})
                << "Access token không hợp lệ"
                << ""
                << "";
            QTest::newRow(name + ": user_data not an object")
                << kind << ok({{"code", 143}, {"user_data", "x"}})
                << "\"user_data\" is not an object"
                << ""
                << "";
        }
        // A null access_token still succeeds but leaves the token absent, which the accessToken
        // null column expresses.
        QTest::newRow("PIN: null token is a request for the one-time code")
            << Login::Pin
            << ok({{"flag", 407}, {"user_data", {{"user_id", 7}, {"access_token", nullptr}}}})
            << QString() << "7" << QString();
        // An empty access_token differs from a null one: the token is present but empty, so the
        // column is "" rather than QString().
        QTest::newRow("PIN: empty token is a request for the one-time code")
            << Login::Pin
            << ok({{"flag", 407}, {"user_data", {{"user_id", 7}, {"access_token", ""}}}})
            << QString() << "7"
            << "";
        // Missing or null user_data fails the phone logins with one text and the token login with
        // another.
        QTest::newRow("PIN: no user_data")
            << Login::Pin << ok({{"code", 143}}) << "Bị khóa OTP sms, đợi 1 tiếng sau thử lại"
            << ""
            << "";
        QTest::newRow("OTP: null user_data")
            << Login::Otp << ok({{"code", 143}, {"user_data", nullptr}})
            << "Bị khóa OTP sms, đợi 1 tiếng sau thử lại"
            << ""
            << "";
        QTest::newRow("token: no user_data")
            << Login::Token << ok({{"code", 143}}) << "Không lấy được thông tin user"
            << ""
            << "";
    }

    void loginAnswers()
    {
        QFETCH(Login, kind);
        QFETCH(Fault, answer);
        QFETCH(QString, error);
        QFETCH(QString, userId);
        QFETCH(QString, accessToken);

        // PIN and OTP share the phone-login path; only the token kind uses its own path.
        _standIn.injectFault(configText(kind == Login::Token ? EncodedConfig::pathTokenLogin
                                                             : EncodedConfig::pathPhoneLogin),
                             answer);
        const Outcome<UserRecord> outcome =
            outcomeOf(login(_client->api, kind, QStringLiteral("0901"), QStringLiteral("1")));

        // A non-null error column means the row must fail with exactly that ServiceError text; the
        // early return skips the value checks.
        if (!error.isNull()) {
            QVERIFY(outcome.failed);
            QVERIFY(outcome.serviceError);
            QCOMPARE(outcome.error, error);
            return;
        }
        QVERIFY2(!outcome.failed, qPrintable(outcome.error));
        QCOMPARE(outcome.value->userId, userId);
        // Presence of the token must match the column's nullness: null means absent, "" means
        // present and empty.
        QCOMPARE(outcome.value->accessToken.has_value(), !accessToken.isNull());
        if (!accessToken.isNull())
            QCOMPARE(*outcome.value->accessToken, accessToken);
    }

    // Rows mix input checks, which must fail before sending, with answers and transport faults
    // that must fail after.
    void loginFailures_data()
    {
        QTest::addColumn<Login>("kind");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("code");
        QTest::addColumn<Fault>("answer");
        QTest::addColumn<QString>("error"); // empty: any text

        // An empty object, injected so any request that slips past an input check still gets an
        // answer rather than hanging.
        const Fault none = Fault::raw(200, "{}");
        QTest::newRow("PIN without a phone number")
            << Login::Pin << QString() << "1234" << none << "Vui lòng nhập số điện thoại";
        QTest::newRow("OTP without a phone number")
            << Login::Otp << QString() << "1234" << none << "Vui lòng nhập số điện thoại";
        QTest::newRow("token login without a token")
            << Login::Token << "0901" << QString() << none << "Vui lòng nhập token";
        // Wrong JSON types inside user_data (a numeric user_name, an array token) must fail as
        // ServiceError, with any text.
        QTest::newRow("PIN, type error in user_data")
            << Login::Pin << "0901"
            << "1" << Fault::raw(200, R"({"code":143,"user_data":{"user_name":5}})") << "";
        QTest::newRow("token, type error in user_data")
            << Login::Token << "0901"
            << "t" << Fault::raw(200, R"({"code":143,"user_data":{"access_token":[]}})") << "";
        // Transport and parse failures must also surface as ServiceError, not as some other
        // exception.
        QTest::newRow("PIN, connection lost") << Login::Pin << "0901"
                                              << "1" << Fault::closeConnection() << "";
        QTest::newRow("token, answer not JSON") << Login::Token << "0901"
                                                << "t" << Fault::notJson() << "";
    }

    void loginFailures()
    {
        QFETCH(Login, kind);
        QFETCH(QString, phone);
        QFETCH(QString, code);
        QFETCH(Fault, answer);
        QFETCH(QString, error);

        // Same path choice as loginAnswers: token kind alone uses the token-login path.
        _standIn.injectFault(configText(kind == Login::Token ? EncodedConfig::pathTokenLogin
                                                             : EncodedConfig::pathPhoneLogin),
                             answer);
        const Outcome<UserRecord> outcome = outcomeOf(login(_client->api, kind, phone, code));

        // Every row must fail with a ServiceError carrying some text, whatever the cause.
        QVERIFY(outcome.failed);
        QVERIFY(outcome.serviceError);
        QVERIFY(!outcome.error.isEmpty());
        if (!error.isEmpty()) {
            QCOMPARE(outcome.error, error);
            // An input check fails before anything is sent.
            QVERIFY(_standIn.requests().isEmpty());
        }
    }

    // Trips and parcels page by record offset in start_from, while food pages by page number.
    void historyParameters_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<qint64>("page");
        QTest::addColumn<QString>("path");
        QTest::addColumn<Pairs>("sent");

        QTest::newRow("trips by offset")
            << "T" << qint64(0) << configText(EncodedConfig::pathTripHistory)
            << Pairs{{"start_from", "0"}};
        QTest::newRow("parcels by offset")
            << "P" << qint64(37) << configText(EncodedConfig::pathParcelHistory)
            << Pairs{{"start_from", "37"}};
        QTest::newRow("food by page number")
            << "F" << qint64(3) << configText(EncodedConfig::pathFoodHistory)
            << Pairs{{"page", "3"}};
    }

    void historyParameters()
    {
        QFETCH(QString, service);
        QFETCH(qint64, page);
        QFETCH(QString, path);
        QFETCH(Pairs, sent);

        // The answer holds both data and order_history as empty arrays, so each service finds its
        // list field.
        answerNext(path,
                   {{"code", 143}, {"data", Json::array()}, {"order_history", Json::array()}});
        const auto outcome = outcomeOf(_client->api.fetchHistoryPage(service, page));
        QVERIFY2(!outcome.failed, qPrintable(outcome.error));

        const auto requests = _standIn.requests(path);
        // One request carrying exactly the paging pair; the session token travels in the envelope,
        // checked below.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(ownPairs(requests.first()), sent);
        QCOMPARE(requests.first().value(QStringLiteral("access_token")), QStringLiteral("token-1"));
    }

    // The ids column lists each record's engagementId in answer order; an empty list with
    // fails=true is not checked.
    void historyAnswers_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QStringList>("ids");

        QTest::newRow("empty list")
            << "T" << QByteArray(R"({"code":143,"data":[]})") << false << QStringList();
        // order_id values "b" and 2 come back as "b" and "2": numeric ids are read as text, order
        // kept.
        QTest::newRow("records in the answer's order")
            << "P"
            << QByteArray(R"({"flag":140,"order_history":[{"order_id":"b"},{"order_id":2}]})")
            << false << QStringList{"b", "2"};
        // Food reads its list from data, and this row also accepts flag given as the text "143".
        QTest::newRow("food list is data")
            << "F" << QByteArray(R"({"flag":"143","data":[{"order_id":"f1","is_corp":false}]})")
            << false << QStringList{"f1"};
        // A missing, null or misnamed list field fails the page rather than reading as no orders.
        QTest::newRow("list field missing")
            << "T" << QByteArray(R"({"code":143})") << true << QStringList();
        QTest::newRow("list field null")
            << "F" << QByteArray(R"({"code":143,"data":null})") << true << QStringList();
        QTest::newRow("parcels under data instead of order_history")
            << "P" << QByteArray(R"({"code":143,"data":[]})") << true << QStringList();
        QTest::newRow("list field not a list")
            << "T" << QByteArray(R"({"code":143,"data":{"engagement_id":1}})") << true
            << QStringList();
        // One bad element fails the whole page; no partial list is returned.
        QTest::newRow("an element not an object")
            << "T" << QByteArray(R"({"code":143,"data":[{"engagement_id":1},7]})") << true
            << QStringList();
        // is_corp must have its expected type; the integer 1 here fails the page even though the
        // first record is fine.
        QTest::newRow("is_corp of the wrong kind fails the page")
            << "F"
            << QByteArray(R"({"code":143,"data":[{"order_id":1},{"order_id":2,"is_corp":1}]})")
            << true << QStringList();
        QTest::newRow("error rule")
            << "T" << QByteArray(R"({"code":500,"message":"Lỗi"})") << true << QStringList();
    }

    void historyAnswers()
    {
        QFETCH(QString, service);
        QFETCH(QByteArray, answer);
        QFETCH(bool, fails);
        QFETCH(QStringList, ids);

        // The path comes from the service's kind, so each row's answer lands where
        // fetchHistoryPage will ask.
        _standIn.injectFault(configText(serviceKind(service)->historyPath),
                             Fault::raw(200, answer));
        // Page 1 for every row; paging values are covered by historyParameters.
        const auto outcome = outcomeOf(_client->api.fetchHistoryPage(service, 1));

        QCOMPARE(outcome.failed, fails);
        if (fails)
            return;
        QStringList actual;
        // engagementId holds the order_id for food and parcel records too, as the ids column
        // assumes.
        for (const OrderRecord &record : *outcome.value)
            actual.append(record.engagementId);
        QCOMPARE(actual, ids);
    }

    // Each row sets the environment, a cached answer and sign-in state, then expects whether the
    // order counts as corporate-paid.
    void paymentDecision_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("flavor");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("paid");

        // Configured field and key names are read once and used as JSON keys; the rows do not
        // depend on their values.
        const std::string tripField = configText(EncodedConfig::tripPaymentField).toStdString();
        const std::string groupFlag = configText(EncodedConfig::foodGroupFlag).toStdString();
        const std::string members = configText(EncodedConfig::foodGroupMembers).toStdString();
        const auto trip = [&](const Json &payment) { return body({{tripField, payment}}); };
        const auto member = [](const char *id) { return Json{{"user_id", id}}; };
        const Json food = {{"payment_mode", 25}, {"status", 22}, {"delivery_status", 12}};
        const Json none = Json::object();
        // Copies the paid food record, overwrites keys from changes, and nests it under "data" in
        // a copy of top. Example: foodWith({{"status", 23}}, none) yields
        // {"data":{"payment_mode":25,"status":23,"delivery_status":12}}.
        const auto foodWith = [&](const Json &changes, const Json &top) {
            Json data = food;
            data.update(changes);
            Json answer = top;
            answer["data"] = data;
            return body(answer);
        };

        // Trips are paid when the payment field equals the environment's corporate code, given as
        // a number or text: 25 in prod.
        QTest::newRow("trip, code 25 in production") << "T"
                                                     << "prod" << trip(25) << true << true;
        QTest::newRow("trip, text 25 in production") << "T"
                                                     << "prod" << trip("25") << true << true;
        // In qa the code is 13, so 25 no longer counts; an unknown environment such as "dev" uses
        // 25, so 13 fails there.
        QTest::newRow("trip, 25 in qa is not corporate") << "T"
                                                         << "qa" << trip(25) << true << false;
        QTest::newRow("trip, 13 in qa") << "T"
                                        << "qa" << trip(13) << true << true;
        QTest::newRow("trip, 13 in stg") << "T"
                                         << "stg" << trip(13) << true << true;
        QTest::newRow("trip, 13 in an unknown environment") << "T"
                                                            << "dev" << trip(13) << true << false;

        // The base food record (payment 25, status 22, delivery 12) counts as paid in prod.
        QTest::newRow("food, paid, numbers") << "F"
                                             << "prod" << foodWith(none, none) << true << true;
        // The text forms count too, with status "2" as a paid status alongside 22 and 23; status 3
        // and delivery status 11 do not.
        QTest::newRow("food, paid, texts")
            << "F"
            << "prod"
            << foodWith({{"payment_mode", "25"}, {"status", "2"}, {"delivery_status", "12"}}, none)
            << true << true;
        QTest::newRow("food, status 23")
            << "F"
            << "prod" << foodWith({{"status", 23}}, none) << true << true;
        QTest::newRow("food, status 3")
            << "F"
            << "prod" << foodWith({{"status", 3}}, none) << true << false;
        QTest::newRow("food, delivery status 11")
            << "F"
            << "prod" << foodWith({{"delivery_status", "11"}}, none) << true << false;
        // Food also compares payment_mode with the environment's code, so 25 fails in qa.
        QTest::newRow("food, payment 25 in qa") << "F"
                                                << "qa" << foodWith(none, none) << true << false;
        // A group order is paid only if the top-level members list holds the signed-in user, here
        // U-42.
        QTest::newRow("food, group order with the user")
            << "F"
            << "prod"
            << foodWith({{groupFlag, 1}}, {{members, Json::array({member("U-7"), member("U-42")})}})
            << true << true;
        QTest::newRow("food, group order without the user")
            << "F"
            << "prod" << foodWith({{groupFlag, "1"}}, {{members, Json::array({member("U-7")})}})
            << true << false;
        // Nobody to compare the members with: the order cannot be decided, so the check fails.
        QTest::newRow("food, group order while nobody is signed in")
            << "F"
            << "prod" << foodWith({{groupFlag, 1}}, {{members, Json::array({member("U-42")})}})
            << false << false;
        // A group flag of 0 means no group, so the members list is not needed and the base record
        // decides.
        QTest::newRow("food, group flag 0 is no group")
            << "F"
            << "prod" << foodWith({{groupFlag, 0}}, none) << true << true;
        // A gift counts only when its user_id is the signed-in user's; the flag may be the number
        // 1 or the text "1".
        QTest::newRow("food, gift ordered by another user")
            << "F"
            << "prod" << foodWith({{"is_gift", 1}, {"user_id", "U-7"}}, none) << true << false;
        QTest::newRow("food, gift ordered by the user")
            << "F"
            << "prod" << foodWith({{"is_gift", "1"}, {"user_id", "U-42"}}, none) << true << true;
        // A parcel is never paid, even with an answer that would make a trip paid.
        QTest::newRow("parcel is never paid here") << "P"
                                                   << "prod" << trip(25) << true << false;
    }

    // Answers come from the cache, so no call is made.
    void paymentDecision()
    {
        QFETCH(QString, service);
        QFETCH(QString, flavor);
        QFETCH(QByteArray, answer);
        QFETCH(bool, signedIn);
        QFETCH(bool, paid);

        // Switches the environment after construction, which chose "prod", so the corporate code
        // follows the row's flavor.
        _client->http.initDomain(flavor);
        if (!signedIn)
            _client->config.setUserInfo(nullptr);
        // Storing the answer under E1 lets isPaidByCorporate decide from the cache; the next check
        // confirms no request was sent.
        _store->cachedAnswers.insert(QStringLiteral("E1"), QString::fromUtf8(answer));

        const auto outcome = outcomeOf(_client->api.isPaidByCorporate(QStringLiteral("E1"), service));
        QVERIFY(_standIn.requests().isEmpty());
        // Only the signed-out row has signedIn false, and it is the row expected to fail.
        QCOMPARE(outcome.failed, !signedIn);
        if (signedIn)
            QCOMPARE(*outcome.value, paid);
        // The code is 13 in qa and stg and 25 everywhere else, including "dev" and "prod".
        QCOMPARE(_client->api.corpPaymentCode(),
                 flavor == u"qa" || flavor == u"stg" ? QStringLiteral("13") : QStringLiteral("25"));
    }

    // Each service's detail call has its own form: trips add two configured fields, parcels one
    // and use the parcel history path, and food sends order_id alone.
    void detailCall_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("path");
        QTest::addColumn<Pairs>("sent");

        const QString field1 = configText(EncodedConfig::checkField1Name);
        const QString field2 = configText(EncodedConfig::checkField2Name);
        QTest::newRow("trip") << "T" << configText(EncodedConfig::pathTripDetail)
                              << Pairs{{"engagement_id", "ID-1"}, {field1, "0"}, {field2, "1"}};
        QTest::newRow("parcel") << "P" << configText(EncodedConfig::pathParcelHistory)
                                << Pairs{{"order_id", "ID-1"}, {field2, "1"}};
        QTest::newRow("food") << "F" << configText(EncodedConfig::pathFoodDetail)
                              << Pairs{{"order_id", "ID-1"}};
    }

    // The first check fetches and keeps the answer; the second reads it back without a call.
    void detailCall()
    {
        QFETCH(QString, service);
        QFETCH(QString, path);
        QFETCH(Pairs, sent);

        // One answer satisfies both decisions: the trip field is 25 and data is a paid food
        // record, so T and F are paid and P is not.
        const Json answer = {
            {"code", 143},
            {configText(EncodedConfig::tripPaymentField).toStdString(), 25},
            {"data", {{"payment_mode", 25}, {"status", 2}, {"delivery_status", 12}}}};
        answerNext(path, answer);
        const bool paid = service != u"P";
        const QString id = QStringLiteral("ID-1");

        QCOMPARE(*outcomeOf(_client->api.isPaidByCorporate(id, service)).value, paid);
        const auto requests = _standIn.requests(path);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(ownPairs(requests.first()), sent);
        // The kept entry is the answer's exact dumped text, keyed by the order id.
        QCOMPARE(_store->cachedAnswers.value(id), QString::fromUtf8(body(answer)));

        // Turns on the debug log for the rest of the test; QTest fails the test if these three
        // expected lines are not logged.
        const RequestLogOn log;
        QTest::ignoreMessage(QtDebugMsg, "======================================");
        QTest::ignoreMessage(QtDebugMsg, "<<< LOAD from cache , engaID = ID-1 >>>");
        QTest::ignoreMessage(QtDebugMsg, body(answer).constData());
        QCOMPARE(*outcomeOf(_client->api.isPaidByCorporate(id, service)).value, paid);
        // The total stays at one request: the second check was answered from the cache.
        QCOMPARE(_standIn.requests().size(), 1);
    }

    // Every row starts with a stored entry for T-9 and says whether the check must fetch and what
    // entry is left afterwards.
    void cacheEntries_data()
    {
        QTest::addColumn<QString>("stored"); // null: no entry
        QTest::addColumn<Fault>("answer");
        QTest::addColumn<bool>("paid"); // false with `fails`: the check fails
        QTest::addColumn<bool>("fetched");
        QTest::addColumn<QString>("kept"); // null: no entry afterwards

        const std::string field = configText(EncodedConfig::tripPaymentField).toStdString();
        const QByteArray paidAnswer = body({{"code", 143}, {field, 25}});
        const QByteArray unpaidAnswer = body({{"code", 143}, {field, 1}});
        const QString paidText = QString::fromUtf8(paidAnswer);
        // Blank, truncated or non-object entries count as none: the check fetches and replaces
        // them with the fresh answer.
        QTest::newRow("blank entry counts as none")
            << "   " << Fault::raw(200, paidAnswer) << true << true << paidText;
        QTest::newRow("damaged entry is fetched again and replaced")
            << "{\"code\":" << Fault::raw(200, paidAnswer) << true << true << paidText;
        QTest::newRow("entry that is not an object is fetched again")
            << "[25]" << Fault::raw(200, paidAnswer) << true << true << paidText;
        // A usable entry wins even when the service would now say otherwise: unpaid, no request,
        // entry unchanged.
        QTest::newRow("valid entry wins over the service")
            << QString::fromUtf8(unpaidAnswer) << Fault::raw(200, paidAnswer) << false << false
            << QString::fromUtf8(unpaidAnswer);
        // An entry that parses but lacks the payment field cannot decide, so it is fetched again
        // and replaced.
        QTest::newRow("entry without the payment field is fetched again")
            << R"({"code":143})" << Fault::raw(200, paidAnswer) << true << true << paidText;
    }

    void cacheEntries()
    {
        QFETCH(QString, stored);
        QFETCH(Fault, answer);
        QFETCH(bool, paid);
        QFETCH(bool, fetched);
        QFETCH(QString, kept);

        const QString id = QStringLiteral("T-9");
        // A null column leaves the cache without an entry for T-9.
        if (!stored.isNull())
            _store->cachedAnswers.insert(id, stored);
        // Injected even for rows that must not fetch; the request count below shows whether it was
        // used.
        _standIn.injectFault(configText(EncodedConfig::pathTripDetail), answer);

        const auto outcome = outcomeOf(_client->api.isPaidByCorporate(id, QStringLiteral("T")));
        QVERIFY(!outcome.failed);
        QCOMPARE(*outcome.value, paid);
        // A fetching row sends exactly one request, and a cache hit sends none.
        QCOMPARE(_standIn.requests().size(), fetched ? 1 : 0);
        QCOMPARE(_store->cachedAnswers.contains(id), !kept.isNull());
        if (!kept.isNull())
            QCOMPARE(_store->cachedAnswers.value(id), kept);
    }

    // An order that cannot be asked about is not known to be unpaid: the check fails, named,
    // and nothing is kept, so the next run asks again.
    void checkThatCannotBeAnsweredFails_data()
    {
        // Failure is the exact ServiceError text, or null where any text is accepted.
        QTest::addColumn<QString>("service");
        QTest::addColumn<Fault>("answer");
        QTest::addColumn<QString>("failure");

        const QString tripPath = configText(EncodedConfig::pathTripDetail);
        const QString groupFlag = configText(EncodedConfig::foodGroupFlag);
        const Json paidData = {{"payment_mode", 25}, {"status", 2}, {"delivery_status", 12}};
        // HTTP 500, a non-JSON body and a refused token each map to their own fixed text.
        QTest::newRow("HTTP 500") << "T" << Fault::serverError(true)
                                  << "Hệ thống đang bận, vui lòng thử lại sau";
        QTest::newRow("not JSON") << "T" << Fault::notJson()
                                  << "Trả lời của dịch vụ không phải JSON";
        QTest::newRow("token refused") << "F" << Fault::errorCode(401, QStringLiteral("hết hạn"))
                                       << "Access token không hợp lệ";
        // A closed connection must fail as ServiceError, but its text is not fixed.
        QTest::newRow("connection closed") << "F" << Fault::closeConnection() << QString();
        // An answer that parses but lacks what the decision needs fails with a text naming the
        // order, X-1.
        QTest::newRow("trip answer without the payment field")
            << "T" << Fault::raw(200, body({{"code", 143}}))
            << "Trả lời về đơn X-1 thiếu thông tin thanh toán";
        QTest::newRow("food answer without data")
            << "F" << Fault::raw(200, body({{"code", 143}}))
            << "Trả lời về đơn X-1 thiếu thông tin thanh toán";
        QTest::newRow("food answer without a status")
            << "F"
            << Fault::raw(200, body({{"code", 143},
                                     {"data", {{"payment_mode", 25}, {"delivery_status", 12}}}}))
            << "Trả lời về đơn X-1 thiếu thông tin thanh toán";
        // A group order without its members list cannot be decided, even though every other field
        // says paid.
        Json group = paidData;
        group[groupFlag.toStdString()] = 1;
        QTest::newRow("food group order without its members")
            << "F" << Fault::raw(200, body({{"code", 143}, {"data", group}}))
            << "Trả lời về đơn X-1 thiếu thông tin thanh toán";
        // A gift without a user_id has no orderer to compare with the signed-in user.
        Json gift = paidData;
        gift["is_gift"] = 1;
        QTest::newRow("food gift without its orderer")
            << "F" << Fault::raw(200, body({{"code", 143}, {"data", gift}}))
            << "Trả lời về đơn X-1 thiếu thông tin thanh toán";
    }

    void checkThatCannotBeAnsweredFails()
    {
        QFETCH(QString, service);
        QFETCH(Fault, answer);
        QFETCH(QString, failure);
        // Rows other than T use the food detail path; no parcel row is listed.
        _standIn.injectFault(configText(service == u"T" ? EncodedConfig::pathTripDetail
                                                        : EncodedConfig::pathFoodDetail),
                             answer);

        const auto outcome = outcomeOf(_client->api.isPaidByCorporate(QStringLiteral("X-1"), service));
        QVERIFY(outcome.failed);
        QVERIFY(outcome.serviceError);
        QVERIFY(!outcome.error.isEmpty());
        if (!failure.isNull())
            QCOMPARE(outcome.error, failure);
        // Nothing kept under X-1, so a later check asks the service again.
        QVERIFY(!_store->cachedAnswers.contains(QStringLiteral("X-1")));
    }

    // A redirect on any call is a failure of that call, named, and nothing follows it: not the
    // form with the PIN, code or token, and not a GET whose empty answer reads as no orders.
    void redirectsAreNeverFollowed_data()
    {
        // Every call is tried with each status from 300 to 308, giving nine rows per call.
        QTest::addColumn<Call>("call");
        QTest::addColumn<int>("status");
        const QList<QPair<const char *, Call>> calls = {
            {"PIN login", Call::PinLogin},      {"one-time code", Call::OtpLogin},
            {"token login", Call::TokenLogin},  {"trip history", Call::TripPage},
            {"parcel history", Call::ParcelPage}, {"food history", Call::FoodPage},
            {"trip check", Call::TripCheck},    {"food check", Call::FoodCheck},
            {"update document", Call::Update}};
        // addRow formats names like "PIN login, HTTP 302".
        for (const auto &[name, call] : calls) {
            for (int status = 300; status <= 308; ++status)
                QTest::addRow("%s, HTTP %d", name, status) << call << status;
        }
    }

    void redirectsAreNeverFollowed()
    {
        QFETCH(Call, call);
        QFETCH(int, status);
        ElsewhereListener elsewhere;
        QVERIFY(elsewhere.listening());
        _client->signIn(StandInService::demoAccount().userId,
                        StandInService::demoAccount().accessToken);

        QString path;
        switch (call) {
        case Call::PinLogin:
        case Call::OtpLogin:
            path = configText(EncodedConfig::pathPhoneLogin);
            break;
        case Call::TokenLogin:
            path = configText(EncodedConfig::pathTokenLogin);
            break;
        case Call::TripPage:
        case Call::TripCheck:
            path = configText(call == Call::TripPage ? EncodedConfig::pathTripHistory
                                                     : EncodedConfig::pathTripDetail);
            break;
        case Call::ParcelPage:
            path = configText(EncodedConfig::pathParcelHistory);
            break;
        case Call::FoodPage:
            path = configText(EncodedConfig::pathFoodHistory);
            break;
        case Call::FoodCheck:
            path = configText(EncodedConfig::pathFoodDetail);
            break;
        case Call::Update:
            // The update path is the update URL's path without its leading slash, resolved the
            // same way StandInClient builds updateUrl.
            path = QUrl(configText(EncodedConfig::updateUrl)).path().mid(1);
            break;
        }
        // Every status redirects to the other listener, so a followed redirect would show up as a
        // connection there.
        _standIn.injectFault(path, Fault::redirect(status, elsewhere.url("catch")));

        bool failed = false;
        // Value-initialised so the comparison below is defined when no ServiceError was caught.
        ServiceError::Kind kind{};
        QString text;
        // Generic over the task type, so one handler serves calls returning different values; any
        // other exception escapes and fails the test.
        const auto note = [&](auto task) {
            try {
                waitForTask(std::move(task));
            } catch (const ServiceError &error) {
                failed = true;
                kind = error.kind();
                text = error.text();
            }
        };
        ApiService &api = _client->api;
        const QString phone = QStringLiteral("0901234567");
        switch (call) {
        case Call::PinLogin:
            note(api.verifyPin(phone, QStringLiteral("123456")));
            break;
        case Call::OtpLogin:
            note(api.verifyOtp(QStringLiteral("246810"), phone));
            break;
        case Call::TokenLogin:
            note(api.loginByToken(StandInService::demoAccount().accessToken));
            break;
        case Call::TripPage:
            // Trip and parcel pages start at offset 0, food at page 1.
            note(api.fetchHistoryPage(QStringLiteral("T"), 0));
            break;
        case Call::ParcelPage:
            note(api.fetchHistoryPage(QStringLiteral("P"), 0));
            break;
        case Call::FoodPage:
            note(api.fetchHistoryPage(QStringLiteral("F"), 1));
            break;
        case Call::TripCheck:
            note(api.isPaidByCorporate(QStringLiteral("X-1"), QStringLiteral("T")));
            break;
        case Call::FoodCheck:
            note(api.isPaidByCorporate(QStringLiteral("X-1"), QStringLiteral("F")));
            break;
        case Call::Update:
            note(api.getUpdateInfo());
            break;
        }
        QVERIFY2(failed, "a redirect was taken for an answer");
        QCOMPARE(kind, ServiceError::Kind::Redirected);
        // The text must equal redirectedText exactly.
        QCOMPARE(text, redirectedText);
        // Anything sent there would have arrived by now: the failure came after the whole answer.
        QCoreApplication::processEvents();
        QCOMPARE(elsewhere.connections, 0);
        QCOMPARE(_standIn.requests(path).size(), 1);
        // A redirected check must not cache anything, and the other calls never write here.
        QVERIFY(_store->cachedAnswers.isEmpty());
    }

    // The update document carries no secret: a move on the same host is followed.
    void updateFollowsARedirectOnItsOwnHost()
    {
        // path keeps its leading slash; mid(1) gives the relative form used both to inject the
        // fault and to resolve the target.
        const QString path = QUrl(configText(EncodedConfig::updateUrl)).path();
        // The fault covers one call, so the 301 sends the client back to the same URL, where the
        // next request gets the ordinary answer.
        _standIn.injectFault(path.mid(1),
                             Fault::redirect(301, _standIn.baseUrl().resolved(path.mid(1))
                                                      .toString()
                                                      .toUtf8()));
        const auto outcome = outcomeOf(_client->api.getUpdateInfo());
        QVERIFY2(!outcome.failed, qPrintable(outcome.error));
        // At least two requests: the redirected one and the one that followed it on the same host.
        QVERIFY(_standIn.requests(path.mid(1)).size() >= 2);
    }

    // A document that trickles in never ends the check otherwise.
    void updateCheckHasADeadline()
    {
        // A separate client whose 30 s transfer timeout outlasts the test, but with a 500 ms
        // deadline for the whole call.
        StandInClient client(_standIn, timeouts(std::chrono::seconds(30),
                                                std::chrono::milliseconds(500)));
        // Bytes every 20 ms keep the transfer alive, so only the overall deadline can end the
        // call.
        _standIn.injectFault(QUrl(configText(EncodedConfig::updateUrl)).path().mid(1),
                             Fault::trickle(std::chrono::milliseconds(20)));
        const auto outcome = outcomeOf(client.api.getUpdateInfo());
        // Hitting the deadline must surface as ServiceError.
        QVERIFY(outcome.failed);
        QVERIFY(outcome.serviceError);
    }

    // Losing the cache entry loses nothing but a later call.
    void failedCacheWriteKeepsTheDecision()
    {
        // Every cache write throws PreferencesError, as an unwritable store would.
        struct UnwritableCache : MemoryPreferencesStore {
            void setCachedAnswer(const QString &, const QString &) override
            {
                throw PreferencesError("database is locked");
            }
        };
        // A client of its own built over the throwing store; the fixture's client is left
        // untouched.
        StandInClient client(_standIn, timeouts(), std::make_shared<UnwritableCache>());
        // A new client starts signed out, so it signs in explicitly as init() does for the fixture
        // client.
        client.signIn(_userId, QStringLiteral("token-1"));
        answerNext(
            configText(EncodedConfig::pathTripDetail),
            {{"code", 143}, {configText(EncodedConfig::tripPaymentField).toStdString(), 25}});

        const auto outcome =
            outcomeOf(client.api.isPaidByCorporate(QStringLiteral("T-1"), QStringLiteral("T")));
        QVERIFY2(!outcome.failed, qPrintable(outcome.error));
        // The decision still comes back true even though storing the answer threw.
        QCOMPARE(*outcome.value, true);
    }
};

// Runs the tests under a QCoreApplication, whose event loop drives the sockets.
QTEST_GUILESS_MAIN(TestApiService)
#include "tst_api_service.moc"
