/*
 * Tests StandInService in-process. It listens on loopback and serves history pages for three
 * services (T, P, F), logins, details and an update document, and it has a `_control/` HTTP
 * interface that mirrors its C++ controls for faults, revoking, ignoring offsets, reset, recorded
 * requests, expected figures and info. init builds a fresh service (seed 3, 40 orders, today
 * 2024-03-10) and network manager for every test. Calls go through exchange, awaited to the end by
 * waitForTask, and POST forms get the envelope appended. countAsAClient reapplies a client's
 * counting rules to what is served, so the service's expected() figures can be checked against it.
 */
#include "config_text.h"
#include "encoded_config.h"
#include "envelope_fixture.h"
#include "json.h"
#include "stand_in_service.h"
#include "wait_for_task.h"

#include <QCoroNetworkReply>
#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QSignalSpy>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <optional>

using Form = QList<QPair<QString, QString>>;
using Fault = StandInService::Fault;

// Lets Fault be a QTest data column.
Q_DECLARE_METATYPE(Fault)

namespace {

// The same day init gives the service, so billingPeriod(today, …) here matches the service's own
// periods.
const QDate today(2024, 3, 10);

// The envelope a correct client adds to every call.
Form envelope()
{
    return EnvelopeFixture{.latitude = QStringLiteral("10.781234"),
                           .buildNumber = QStringLiteral("10"),
                           .deviceName = QStringLiteral("Iphone 6"),
                           .deviceToken = QStringLiteral("0f6c1e2a-1111-11ee-8000-0242ac120002"),
                           .macAddress = QStringLiteral("0f6c1e2a:2222:11ee:8000:0242ac120002")}
        .pairs();
}

// Percent-encodes key and value separately and joins the pairs with '&' in list order, so repeated
// keys and their order reach the wire as given: {"a","1 2"} gives "a=1%202".
QByteArray encode(const Form &form)
{
    QByteArrayList parts;
    for (const auto &[key, value] : form)
        parts.append(QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value));
    return parts.join('&');
}

// The result of one exchange. The status stays 0 when no HTTP status came back.
struct Answer {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray contentType;
    QByteArray body;
    Json json; // discarded when the body is not JSON

    // Returns an empty string when the body is not an object or lacks the key. Strings come back
    // as they are and other values as their JSON text, so {"code":143} and {"code":"143"} both
    // give "143".
    QString text(const char *key) const
    {
        if (!json.is_object() || !json.contains(key))
            return {};
        const Json &value = json[key];
        return value.is_string() ? QString::fromStdString(value.get<std::string>())
                                 : QString::fromStdString(value.dump());
    }
};

// A body makes the call a form POST; without one it is a GET. The request is taken by value, so
// setting the header leaves the caller's request untouched.
QCoro::Task<Answer> exchange(QNetworkAccessManager &network, QNetworkRequest request,
                             std::optional<QByteArray> body)
{
    std::unique_ptr<QNetworkReply> reply;
    if (body) {
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/x-www-form-urlencoded; charset=utf-8"));
        reply.reset(network.post(request, *body));
    } else {
        reply.reset(network.get(request));
    }
    co_await reply.get();
    Answer answer;
    answer.error = reply->error();
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    answer.body = reply->readAll();
    // A body that is not JSON leaves a discarded value instead of throwing.
    answer.json = Json::parse(answer.body.toStdString(), nullptr, false);
    co_return answer;
}

// One answer off the front of `received` once it is all there: its head and its body.
std::optional<QPair<QByteArray, QByteArray>> takeAnswer(QByteArray &received)
{
    // The head ends at the first blank line; until it has arrived there is no answer.
    const qsizetype headEnd = received.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return std::nullopt;
    const QByteArray head = received.left(headEnd);
    qsizetype length = 0;
    for (const QByteArray &line : head.split('\n')) {
        // The header name is matched case-insensitively, and mid(15) skips the 15 characters of
        // "content-length:". Without the header the length stays 0 and the answer is the head
        // alone.
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    }
    // Waits for the whole body: a head ending at offset 100 with length 20 needs 124 bytes.
    if (received.size() < headEnd + 4 + length)
        return std::nullopt;
    const QByteArray body = received.mid(headEnd + 4, length);
    // Drops the answer from the buffer, so the next request's answer starts at the front.
    received.remove(0, headEnd + 4 + length);
    return qMakePair(head, body);
}

// Takes a copy, so it can test for a complete answer without using it up.
bool holdsAnswer(QByteArray received)
{
    return takeAnswer(received).has_value();
}

// `name` must be given in lower case. The status line has no colon and is skipped. Returns the
// first match, or an empty array when no header matches.
QByteArray headerValue(const QByteArray &head, const QByteArray &name)
{
    for (const QByteArray &line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

// The few rules of a correct client, applied over the generated records, to check the
// stand-in's own figures against.
bool isSuccessful(const Json &detail, const QString &userId)
{
    const auto textOf = [](const Json &value) {
        return value.is_string() ? QString::fromStdString(value.get<std::string>())
                                 : QString::fromStdString(value.dump());
    };
    const Json &data = detail["data"];
    // A group order counts only when the caller is among the members listed at the detail's top
    // level. A gift counts only when data's user_id is the caller.
    const bool group = textOf(data[configText(EncodedConfig::foodGroupFlag).toStdString()]) == u"1";
    bool own = false;
    bool gift = false;
    if (group) {
        for (const Json &member : detail[configText(EncodedConfig::foodGroupMembers).toStdString()])
            own = own || textOf(member["user_id"]) == userId;
    } else if (textOf(data["is_gift"]) == u"1") {
        gift = true;
        own = textOf(data["user_id"]) == userId;
    }
    const QString status = textOf(data["status"]);
    // Beyond ownership, payment_mode must be "25", status one of "2", "22" or "23", and
    // delivery_status "12".
    return (!group || own) && (!gift || own) && textOf(data["payment_mode"]) == u"25" &&
           (status == u"2" || status == u"22" || status == u"23") &&
           textOf(data["delivery_status"]) == u"12";
}

} // namespace

class TestStandInService : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<StandInService> _service;
    std::unique_ptr<QNetworkAccessManager> _network;

    // Resolves against the base URL, which ends in "/", so paths are passed without a leading "/".
    QUrl url(const QString &path) const { return _service->baseUrl().resolved(QUrl(path)); }

    // The test's own fields come first and the envelope after them. envelopeIsChecked passes a
    // changed envelope through the last argument.
    Answer post(const QString &path, const Form &own, const Form &envelopeForm = envelope())
    {
        return postRaw(path, encode(own + envelopeForm));
    }

    Answer postRaw(const QString &path, const QByteArray &body)
    {
        return waitForTask(exchange(*_network, QNetworkRequest(url(path)), body));
    }

    Answer get(const QString &path)
    {
        return waitForTask(exchange(*_network, QNetworkRequest(url(path)), std::nullopt));
    }

    // Control calls go under `_control/`, which is not recorded as requests, as
    // requestsAreRecordedInWireOrder and controlInterfaceOverHttp check.
    Answer getControl(const QString &query) { return get(QStringLiteral("_control/") + query); }

    Answer postControl(const QString &action, const Json &body)
    {
        return postRaw(QStringLiteral("_control/") + action,
                       QByteArray::fromStdString(body.dump()));
    }

    // Any letter other than T or P gets the food path.
    static QString historyPath(QChar service)
    {
        return service == u'T'   ? configText(EncodedConfig::pathTripHistory)
               : service == u'P' ? configText(EncodedConfig::pathParcelHistory)
                                 : configText(EncodedConfig::pathFoodHistory);
    }

    // Parcel pages hold their records under "order_history"; the other services use "data".
    static const char *listKey(QChar service) { return service == u'P' ? "order_history" : "data"; }

    // One page: an offset for trips and parcels, a page number (from 1) for food.
    Answer page(QChar service, int number,
                const QString &token = StandInService::demoAccount().accessToken)
    {
        // Food pages are numbered from 1; trips and parcels take the offset of their first record.
        const QString key = service == u'F' ? QStringLiteral("page") : QStringLiteral("start_from");
        return post(historyPath(service),
                    {{key, QString::number(number)}, {QStringLiteral("access_token"), token}});
    }

    // Trips are identified by engagement_id, the others by order_id. Numeric ids become their JSON
    // text.
    static QString idOf(QChar service, const Json &record)
    {
        const Json &id = record[service == u'T' ? "engagement_id" : "order_id"];
        return id.is_string() ? QString::fromStdString(id.get<std::string>())
                              : QString::fromStdString(id.dump());
    }

    // Every record of a history as the client pages through it, up to the first empty page.
    QList<Json> wholeHistory(QChar service, const QString &token)
    {
        QList<Json> records;
        // Offsets start at 0 and move by the number of records received; food pages start at 1 and
        // move by one. With full pages, trips ask for 0, 10, 20 and so on.
        for (int number = service == u'F' ? 1 : 0;;) {
            const Answer answer = page(service, number, token);
            const Json &list = answer.json[listKey(service)];
            if (list.empty())
                return records;
            for (const Json &record : list)
                records.append(record);
            number += service == u'F' ? 1 : int(list.size());
        }
    }

    // The ids counted in paging order and the sum of their amounts.
    struct Counted {
        QStringList ids;
        double total = 0;
    };

    // What a correct client counts of a period, paging through the whole history and asking for
    // the details its rules need.
    Counted countAsAClient(QChar service, const StandInAccount &account,
                           const StandInService::Period &period)
    {
        Counted counted;
        QStringList seen;
        for (const Json &record : wholeHistory(service, account.accessToken)) {
            const QString id = idOf(service, record);
            // The entry repeated at a page boundary is skipped the second time, so it is counted
            // once.
            if (seen.contains(id))
                continue;
            seen.append(id);
            const QString created = QString::fromStdString(record["created_at"].get<std::string>());
            const QDateTime at =
                service == u'P'
                    ? QDateTime::fromString(created, Qt::ISODateWithMs)
                    : QDateTime::fromString(created, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            // Strictly inside the period: orders exactly on its start or end are left out.
            if (!(at > period.start && at < period.end))
                continue;
            const auto number = [&](const char *key) {
                // A missing field reads as 0, and a numeric string is parsed, so "12000" and 12000
                // give the same amount.
                const Json &value = record.value(key, Json(0));
                return value.is_string()
                           ? QString::fromStdString(value.get<std::string>()).toDouble()
                           : value.get<double>();
            };
            const auto textOf = [&](const char *key) {
                const Json &value = record[key];
                return value.is_string() ? QString::fromStdString(value.get<std::string>())
                                         : QString::fromStdString(value.dump());
            };
            bool paid = false;
            double amount = 0;
            if (service == u'T') {
                amount = number("amount");
                // Only a trip with no debt and a positive amount is looked up. It counts when the
                // detail's configured payment field is "25".
                if (number("debt_money") == 0 && amount > 0) {
                    const Answer detail =
                        post(configText(EncodedConfig::pathTripDetail),
                             {{QStringLiteral("engagement_id"), id},
                              {configText(EncodedConfig::checkField1Name), QStringLiteral("0")},
                              {configText(EncodedConfig::checkField2Name), QStringLiteral("1")},
                              {QStringLiteral("access_token"), account.accessToken}});
                    paid = detail.text(qPrintable(configText(EncodedConfig::tripPaymentField))) ==
                           u"25";
                }
            } else if (service == u'P') {
                amount = number("amount");
                // Parcels are judged from the list record alone, with no detail call.
                paid = textOf("is_paid") == u"1" && textOf("payment_mode") == u"25";
            } else {
                amount = number("total_amount");
                // Food orders are looked up only when their lower-cased display status contains
                // the text below; isSuccessful then decides from the detail.
                if (textOf("display_status").toLower().contains(QStringLiteral("thành công"))) {
                    const Answer detail =
                        post(configText(EncodedConfig::pathFoodDetail),
                             {{QStringLiteral("order_id"), id},
                              {QStringLiteral("access_token"), account.accessToken}});
                    paid = isSuccessful(detail.json, account.userId);
                }
            }
            if (paid) {
                counted.ids.append(id);
                counted.total += amount;
            }
        }
        return counted;
    }

private slots:
    void init()
    {
        StandInOptions options;
        options.seed = 3;
        options.orders = 40;
        options.today = today;
        _service = std::make_unique<StandInService>(options);
        // Port 0 lets the service pick a free port, which port() then reports.
        _service->listen(0);
        _network = std::make_unique<QNetworkAccessManager>();
    }

    void cleanup()
    {
        // The network manager goes first, while the service it talked to still exists.
        _network.reset();
        _service.reset();
    }

    void listensOnLoopbackOnly()
    {
        QVERIFY(_service->port() != 0);
        // The base URL is always the loopback address with the chosen port.
        QCOMPARE(_service->baseUrl(),
                 QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(_service->port())));
        StandInService second;
        // A second service cannot take a port already in use and throws.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, second.listen(_service->port()));
    }

    void envelopeIsChecked_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value"); // null: the key is left out
        QTest::addColumn<QString>("message");
        const QString client = QStringLiteral("client_id");
        const QString field1 = configText(EncodedConfig::envelopeField1Name);
        const QString field2 = configText(EncodedConfig::envelopeField2Name);
        // No key changed: the call must succeed.
        QTest::newRow("complete") << QString() << QString() << QString();
        QTest::newRow("wrong client id") << client << QStringLiteral("someone-else") << client;
        QTest::newRow("no client id") << client << QString() << client;
        QTest::newRow("wrong first fixed field") << field1 << QStringLiteral("x") << field1;
        QTest::newRow("no second fixed field") << field2 << QString() << field2;
        QTest::newRow("no device id")
            << QStringLiteral("device_id") << QString() << QStringLiteral("device_id");
        QTest::newRow("no country")
            << QStringLiteral("country") << QString() << QStringLiteral("country");
    }

    void envelopeIsChecked()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, message);
        Form form;
        // Rebuilds the envelope in its own order, with `key` dropped when `value` is null and
        // given `value` otherwise.
        for (const auto &pair : envelope()) {
            if (pair.first != key)
                form.append(pair);
            else if (!value.isNull())
                form.append({key, value});
        }
        const Answer answer =
            post(configText(EncodedConfig::pathTripHistory),
                 {{QStringLiteral("start_from"), QStringLiteral("0")},
                  {QStringLiteral("access_token"), StandInService::demoAccount().accessToken}},
                 form);
        // Refusals also arrive as HTTP 200. A refusal carries flag "400" and a message naming the
        // field at fault; success carries code "143" with a data array.
        QCOMPARE(answer.status, 200);
        if (message.isNull()) {
            QCOMPARE(answer.text("code"), QStringLiteral("143"));
            QVERIFY(answer.json["data"].is_array());
        } else {
            QCOMPARE(answer.text("flag"), QStringLiteral("400"));
            QVERIFY2(answer.text("message").contains(message), qPrintable(answer.text("message")));
        }
    }

    void phoneLogin_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("pin");
        QTest::addColumn<QString>("otp");
        // "flag 407" means the answer's "flag" must be "407"; the text is split at the space
        // below.
        QTest::addColumn<QString>("code");  // "flag" or "code" and its value
        QTest::addColumn<bool>("signedIn"); // the answer carries a token
        QTest::addColumn<QString>("userId");
        const StandInAccount demo = StandInService::demoAccount();
        const StandInAccount direct = StandInService::directAccount();
        // The demo number given in +84 form and as typed both reach the demo account. A PIN alone
        // gives flag 407 and no token yet.
        QTest::newRow("demo PIN asks for the code")
            << "+84901234567" << demo.pin << QString() << "flag 407" << false << demo.userId;
        QTest::newRow("demo PIN, number as typed")
            << demo.phone << demo.pin << QString() << "flag 407" << false << demo.userId;
        // The demo account's one-time code completes the login with a token.
        QTest::newRow("demo one-time code")
            << "+84901234567" << QString() << demo.otp << "flag 143" << true << demo.userId;
        QTest::newRow("direct PIN")
            << "+84912345678" << direct.pin << QString() << "flag 143" << true << direct.userId;
        QTest::newRow("wrong PIN") << "+84901234567" << QStringLiteral("000000") << QString()
                                   << "flag 400" << false << QString();
        QTest::newRow("wrong code") << "+84901234567" << QString() << QStringLiteral("111111")
                                    << "flag 400" << false << QString();
        // A one-time code is refused for an account that signs in by PIN.
        QTest::newRow("code for an account without one")
            << "+84912345678" << QString() << QStringLiteral("246810") << "flag 400" << false
            << QString();
        QTest::newRow("unknown number")
            << "+84987654321" << demo.pin << QString() << "code 404" << false << QString();
    }

    void phoneLogin()
    {
        QFETCH(QString, phone);
        QFETCH(QString, pin);
        QFETCH(QString, otp);
        QFETCH(QString, code);
        QFETCH(bool, signedIn);
        QFETCH(QString, userId);
        Form own{{QStringLiteral("phone_no"), phone}};
        if (!pin.isNull())
            own.append({QStringLiteral("pin"), pin});
        if (!otp.isNull())
            own.append({QStringLiteral("login_otp"), otp});
        own.append({QStringLiteral("login_type"), QStringLiteral("0")});
        // An empty, non-null token is still sent as a field.
        own.append({QStringLiteral("access_token"), QString("")});

        const Answer answer = post(configText(EncodedConfig::pathPhoneLogin), own);
        const QStringList expectedCode = code.split(u' ');
        QCOMPARE(answer.text(qPrintable(expectedCode[0])), expectedCode[1]);
        // Rows without a user id are failures: no user_data and a non-empty message.
        if (userId.isNull()) {
            QVERIFY(!answer.json.contains("user_data"));
            QVERIFY(!answer.text("message").isEmpty());
            return;
        }
        const Json &user = answer.json["user_data"];
        QVERIFY(user["user_name"].is_string());
        QCOMPARE(QString::fromStdString(user["user_id"].is_string()
                                            ? user["user_id"].get<std::string>()
                                            : user["user_id"].dump()),
                 userId);
        const QString token = QString::fromStdString(user["access_token"].get<std::string>());
        // A token is issued only on a finished login; the PIN-only demo row gets an empty one.
        QCOMPARE(!token.isEmpty(), signedIn);
        if (!signedIn)
            return;
        // The issued token opens the token login and the history.
        const Answer again =
            post(configText(EncodedConfig::pathTokenLogin),
                 {{QStringLiteral("access_token"), token},
                  {configText(EncodedConfig::tokenLoginField1Name), QStringLiteral("1")},
                  {configText(EncodedConfig::tokenLoginField2Name), QStringLiteral("0")}});
        QCOMPARE(again.text("code"), QStringLiteral("143"));
        QCOMPARE(QString::fromStdString(again.json["user_data"]["access_token"].get<std::string>()),
                 token);
        QCOMPARE(page(u'T', 0, token).text("code"), QStringLiteral("143"));
    }

    void tokensAreChecked_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("revoke");
        QTest::addColumn<bool>("accepted");
        // The direct account's token is issued when the service starts, before any login.
        const QString preissued = StandInService::directAccount().accessToken;
        QTest::newRow("pre-issued") << preissued << false << true;
        QTest::newRow("revoked") << preissued << true << false;
        QTest::newRow("unknown") << QStringLiteral("tv_not_issued") << false << false;
        QTest::newRow("empty") << QString("") << false << false;
    }

    void tokensAreChecked()
    {
        QFETCH(QString, token);
        QFETCH(bool, revoke);
        QFETCH(bool, accepted);
        if (revoke)
            _service->revokeToken(token);
        const Form tokenLogin{
            {QStringLiteral("access_token"), token},
            {configText(EncodedConfig::tokenLoginField1Name), QStringLiteral("1")},
            {configText(EncodedConfig::tokenLoginField2Name), QStringLiteral("0")}};
        // Three kinds of call with the same token: token login, a food history page and a trip
        // detail.
        const QList<Answer> answers{
            post(configText(EncodedConfig::pathTokenLogin), tokenLogin),
            page(u'F', 1, token),
            post(configText(EncodedConfig::pathTripDetail),
                 {{QStringLiteral("engagement_id"), QStringLiteral("413000000")},
                  {configText(EncodedConfig::checkField1Name), QStringLiteral("0")},
                  {configText(EncodedConfig::checkField2Name), QStringLiteral("1")},
                  {QStringLiteral("access_token"), token}}),
        };
        for (const Answer &answer : answers) {
            if (accepted) {
                // Endpoints report success differently, by code or by flag, so any of these counts
                // as accepted. Every refused call gets code "401".
                QVERIFY2(answer.text("code") == u"143" || answer.text("flag") == u"143" ||
                             answer.text("flag") == u"173",
                         answer.body.constData());
            } else {
                QCOMPARE(answer.text("code"), QStringLiteral("401"));
            }
        }
        // A history call without any token at all is refused the same way.
        QCOMPARE(post(configText(EncodedConfig::pathTripHistory),
                      {{QStringLiteral("start_from"), QStringLiteral("0")}})
                     .text("code"),
                 QStringLiteral("401"));
    }

    void pagesOfTen_data()
    {
        QTest::addColumn<QChar>("service");
        QTest::newRow("trips by offset") << QChar(u'T');
        QTest::newRow("parcels by offset") << QChar(u'P');
        QTest::newRow("food by page number") << QChar(u'F');
    }

    // Pages through one service's whole history as a client does, checking that times parse and
    // never rise from one record to the next, across pages too.
    void pagesOfTen()
    {
        QFETCH(QChar, service);
        QList<int> sizes;
        QStringList ids;
        QDateTime previous;
        for (int number = service == u'F' ? 1 : 0;;) {
            const Answer answer = page(service, number);
            const Json &list = answer.json[listKey(service)];
            QVERIFY(list.is_array());
            sizes.append(int(list.size()));
            if (list.empty())
                break;
            for (const Json &record : list) {
                ids.append(idOf(service, record));
                const QString text =
                    QString::fromStdString(record["created_at"].get<std::string>());
                const QDateTime created =
                    service == u'P'
                        ? QDateTime::fromString(text, Qt::ISODateWithMs)
                        : QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                QVERIFY(created.isValid());
                QVERIFY2(!previous.isValid() || created <= previous, "newest first");
                previous = created;
            }
            // Offsets move by what was received, as the client's do.
            number += service == u'F' ? 1 : int(list.size());
        }
        // 40 orders and one of them twice, then an empty page.
        QCOMPARE(sizes, (QList<int>{10, 10, 10, 10, 1, 0}));
        QCOMPARE(QSet<QString>(ids.cbegin(), ids.cend()).size(), 40);
        int repeatedAt = -1;
        for (int i = 1; i < ids.size(); ++i) {
            if (ids[i] == ids[i - 1])
                repeatedAt = i;
        }
        // If no repeat were found, repeatedAt would stay -1, and -1 % 10 is -1, so this check also
        // fails then.
        QCOMPARE(repeatedAt % 10, 0);

        // Far past the end: still an empty page, not a failure.
        const Answer beyond = page(service, service == u'F' ? 99 : 990);
        QVERIFY(beyond.json[listKey(service)].empty());
    }

    void pagingParameterIsChecked_data()
    {
        QTest::addColumn<QChar>("service");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // Each row either sends the other service's paging key or a value the right key rejects:
        // page 0 for food, or a negative or non-numeric offset.
        QTest::newRow("food without page") << QChar(u'F') << "start_from"
                                           << "0";
        QTest::newRow("food page 0") << QChar(u'F') << "page"
                                     << "0";
        QTest::newRow("trips without start_from") << QChar(u'T') << "page"
                                                  << "1";
        QTest::newRow("negative offset") << QChar(u'T') << "start_from"
                                         << "-10";
        QTest::newRow("offset not a number") << QChar(u'P') << "start_from"
                                             << "ten";
    }

    void pagingParameterIsChecked()
    {
        QFETCH(QChar, service);
        QFETCH(QString, key);
        QFETCH(QString, value);
        const Answer answer =
            post(historyPath(service),
                 {{key, value},
                  {QStringLiteral("access_token"), StandInService::demoAccount().accessToken}});
        // Refused with flag "400" and a message naming the parameter the service expected.
        QCOMPARE(answer.text("flag"), QStringLiteral("400"));
        QVERIFY(answer.text("message").contains(service == u'F' ? u"page" : u"start_from"));
    }

    void ignoreOffsetAnswersTheFirstPage()
    {
        const QByteArray first = QByteArray::fromStdString(page(u'T', 0).json["data"].dump());
        const QByteArray firstFood = QByteArray::fromStdString(page(u'F', 1).json["data"].dump());
        // While ignoreOffset is on, offset 20 and food page 3 both answer with the first page.
        // Once it is off, offset 20 differs again.
        _service->setIgnoreOffset(true);
        QCOMPARE(QByteArray::fromStdString(page(u'T', 20).json["data"].dump()), first);
        QCOMPARE(QByteArray::fromStdString(page(u'F', 3).json["data"].dump()), firstFood);
        _service->setIgnoreOffset(false);
        QVERIFY(QByteArray::fromStdString(page(u'T', 20).json["data"].dump()) != first);
    }

    void faultsFireForTheNextCallsOnly_data()
    {
        // "networkError" expects a connection-level error, "status" the HTTP status read from the
        // head even on a cut connection, "json" a parsable body, "code" the body's "code" text,
        // and "utf8" a body that decodes cleanly.
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<bool>("networkError");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("json");
        QTest::addColumn<QString>("code"); // of a JSON answer
        QTest::addColumn<bool>("utf8");
        QTest::newRow("latency") << Fault::latency(std::chrono::milliseconds(50)) << false << 200
                                 << true << "143" << true;
        // serverError(true) still sends a JSON body, whose code is "500".
        QTest::newRow("HTTP 500 with JSON")
            << Fault::serverError(true) << false << 500 << true << "500" << true;
        QTest::newRow("HTTP 500 without JSON")
            << Fault::serverError(false) << false << 500 << false << QString() << true;
        QTest::newRow("not JSON") << Fault::notJson() << false << 200 << false << QString() << true;
        QTest::newRow("malformed UTF-8")
            << Fault::malformedUtf8() << false << 200 << false << QString() << false;
        QTest::newRow("error code") << Fault::errorCode(401, QStringLiteral("hết hạn")) << false
                                    << 200 << true << "401" << true;
        // A raw answer is served as given, so its body has a "flag" but no "code".
        QTest::newRow("raw answer")
            << Fault::raw(502, "{\"flag\": \"143\"}") << false << 502 << true << QString() << true;
        // The head arrives with status 200, then the connection closes before the body, which the
        // reply reports as a network error.
        QTest::newRow("connection closed after the head")
            << Fault::closeConnection() << true << 200 << false << QString() << true;
        // Trickling with no delay still delivers the whole normal answer.
        QTest::newRow("trickled") << Fault::trickle(std::chrono::milliseconds(0)) << false << 200
                                  << true << "143" << true;
        QTest::newRow("history shifted")
            << Fault::shiftHistory(3) << false << 200 << true << "143" << true;
    }

    void faultsFireForTheNextCallsOnly()
    {
        QFETCH(Fault, fault);
        QFETCH(bool, networkError);
        QFETCH(int, status);
        QFETCH(bool, json);
        QFETCH(QString, code);
        QFETCH(bool, utf8);
        // Given in the configured form, without the leading "/".
        _service->injectFault(configText(EncodedConfig::pathTripHistory), fault, 2);

        // The count of 2 passed above makes both calls in this loop faulty. Each is followed by a
        // food call, which the fault must leave alone.
        for (int call = 0; call < 2; ++call) {
            const Answer answer = page(u'T', 0);
            // Connection errors, as opposed to errors named after an HTTP status.
            QCOMPARE(answer.error > QNetworkReply::NoError &&
                         answer.error < QNetworkReply::ProxyConnectionRefusedError,
                     networkError);
            QCOMPARE(answer.status, status);
            QCOMPARE(!answer.json.is_discarded(), json);
            QCOMPARE(answer.text("code"), code);
            if (!networkError) {
                // The decoded text is not needed; hasError tells whether the body was valid UTF-8.
                QStringDecoder decoder(QStringDecoder::Utf8);
                [[maybe_unused]] const QString text = decoder(answer.body);
                QCOMPARE(!decoder.hasError(), utf8);
            }
            // Other paths are not affected.
            QCOMPARE(page(u'F', 1).text("flag"), QStringLiteral("143"));
        }
        // The fault is used up after two calls, so the third trip call gets a normal full page,
        // for three recorded trip requests in all.
        const Answer after = page(u'T', 0);
        QCOMPARE(after.status, 200);
        QCOMPARE(after.text("code"), QStringLiteral("143"));
        QCOMPARE(after.json["data"].size(), 10u);
        // One request per call: a client is not led to send a call again.
        QCOMPARE(_service->requests(configText(EncodedConfig::pathTripHistory)).size(), 3);
    }

    // Requests written by hand on one socket, the next once the answer before it is in: the
    // connection outlives an answer as the client asks, and a fault that closes it still does.
    void connectionsStayOpenUnlessAskedToClose_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<QByteArray>("connection"); // the request's header; empty: none
        QTest::addColumn<Fault>("fault");           // on the first request
        QTest::addColumn<bool>("staysOpen");        // two requests answered, or one and closed
        // The Connection header value the answer's head must carry.
        QTest::addColumn<QByteArray>("answersConnection");
        QTest::newRow("HTTP/1.1: two requests answered on one connection")
            << QByteArray("HTTP/1.1") << QByteArray() << Fault() << true
            << QByteArray("keep-alive");
        QTest::newRow("HTTP/1.1 asking to close: closed after its answer")
            << QByteArray("HTTP/1.1") << QByteArray("close") << Fault() << false
            << QByteArray("close");
        QTest::newRow("HTTP/1.0: closed after its answer")
            << QByteArray("HTTP/1.0") << QByteArray() << Fault() << false << QByteArray("close");
        // HTTP/1.0 closes by default but keeps the connection when the request asks for
        // Keep-Alive.
        QTest::newRow("HTTP/1.0 asking to keep it: two requests answered")
            << QByteArray("HTTP/1.0") << QByteArray("Keep-Alive") << Fault() << true
            << QByteArray("keep-alive");
        QTest::newRow("a late answer still leaves the connection open")
            << QByteArray("HTTP/1.1") << QByteArray()
            << Fault::latency(std::chrono::milliseconds(20)) << true << QByteArray("keep-alive");
        // The head still says keep-alive, but the fault closes the connection once the head has
        // been sent.
        QTest::newRow("a fault that closes the connection closes it after the head")
            << QByteArray("HTTP/1.1") << QByteArray() << Fault::closeConnection() << false
            << QByteArray("keep-alive");
    }

    void connectionsStayOpenUnlessAskedToClose()
    {
        QFETCH(QByteArray, version);
        QFETCH(QByteArray, connection);
        QFETCH(Fault, fault);
        QFETCH(bool, staysOpen);
        QFETCH(QByteArray, answersConnection);
        // The update URL's path has a leading "/" and serves both as the request target and as the
        // fault's path. Rows with a default Fault expect a plain answer.
        const QString path = QUrl(configText(EncodedConfig::updateUrl)).path();
        _service->injectFault(path, fault);
        // A bare request with only a Host header and no body.
        QByteArray request = "GET " + path.toUtf8() + ' ' + version + "\r\nHost: 127.0.0.1\r\n";
        if (!connection.isEmpty())
            request += "Connection: " + connection + "\r\n";
        request += "\r\n";

        QTcpSocket socket;
        QByteArray received;
        // Everything received piles up here; takeAnswer cuts complete answers off its front.
        connect(&socket, &QTcpSocket::readyRead, this, [&] { received += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, _service->port());
        QTRY_COMPARE(socket.state(), QAbstractSocket::ConnectedState);

        // A closing fault leaves only the head, so no complete answer can be taken.
        const bool cutShort = fault.kind == Fault::Kind::CloseConnection;
        for (int sent = 0; sent < (staysOpen ? 2 : 1); ++sent) {
            socket.write(request);
            // Waits until a whole answer is in or the service has closed the socket.
            QTRY_VERIFY(holdsAnswer(received) ||
                        socket.state() == QAbstractSocket::UnconnectedState);
            const auto answer = takeAnswer(received);
            if (cutShort) {
                QVERIFY(!answer);
                // What arrived is exactly a head ending in its blank line, with no body.
                QVERIFY(received.startsWith("HTTP/1.1 200 OK\r\n"));
                QVERIFY(received.endsWith("\r\n\r\n"));
                QCOMPARE(headerValue(received, "connection"), answersConnection);
                break;
            }
            QVERIFY(answer);
            QVERIFY(answer->first.startsWith("HTTP/1.1 200 OK\r\n"));
            QCOMPARE(headerValue(answer->first, "connection"), answersConnection);
            // The body is the update document, which updateDocument reads by this key.
            QVERIFY(answer->second.contains("lastest_version"));
        }
        if (staysOpen) {
            QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
            // Both requests came over the one socket and both were recorded.
            QCOMPARE(_service->requests(path).size(), 2);
        } else {
            // The service closes after its single answer.
            QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
        }
    }

    void noAnswerHoldsTheConnection()
    {
        // Given with a leading "/", unlike the history faults, which are given in the configured
        // form.
        _service->injectFault(QStringLiteral("/") + configText(EncodedConfig::pathTripDetail),
                              Fault::noAnswer());
        QSignalSpy received(_service.get(), &StandInService::requestReceived);
        QNetworkRequest request(url(configText(EncodedConfig::pathTripDetail)));
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/x-www-form-urlencoded"));
        std::unique_ptr<QNetworkReply> held(_network->post(request, encode(envelope())));
        // The request was received, but no answer is sent for it.
        QVERIFY(received.wait());
        QCOMPARE(received.first().first().toString(),
                 QStringLiteral("/") + configText(EncodedConfig::pathTripDetail));

        // The next call is answered while the first still waits.
        const Answer next = post(configText(EncodedConfig::pathTripDetail),
                                 {{QStringLiteral("engagement_id"), QStringLiteral("412000000")}});
        QCOMPARE(next.text("code"), QStringLiteral("401"));
        QVERIFY(!held->isFinished());

        // A reset lets go of it, as a failed call.
        QSignalSpy finished(held.get(), &QNetworkReply::finished);
        // Resetting the service drops the held connection, and the reply ends as closed by the
        // remote host.
        _service->reset();
        QVERIFY(finished.wait());
        QCOMPARE(held->error(), QNetworkReply::RemoteHostClosedError);
    }

    // A trickled answer keeps coming, a prefix of the normal one, until the stand-in stops it;
    // the call then fails rather than being sent again.
    void trickleLastsUntilStopped_data()
    {
        QTest::addColumn<bool>("overHttp"); // injected and reset through the control interface
        QTest::addColumn<bool>("destroy");  // the stand-in goes instead of being reset
        QTest::newRow("reset") << false << false;
        QTest::newRow("reset over HTTP") << true << false;
        QTest::newRow("stand-in destroyed") << false << true;
    }

    void trickleLastsUntilStopped()
    {
        QFETCH(bool, overHttp);
        QFETCH(bool, destroy);
        const QString path = configText(EncodedConfig::pathTripHistory);
        // The full answer, against which the trickled pieces are compared.
        const QByteArray normal = page(u'T', 0).body;
        // Slow enough that the answer cannot be complete before the test stops it.
        const int intervalMs = 2;
        if (overHttp) {
            // The same fault given over HTTP: kind "trickle", with the interval between pieces in
            // delay_ms.
            QCOMPARE(postControl(QStringLiteral("faults"), {{"path", path.toStdString()},
                                                            {"kind", "trickle"},
                                                            {"delay_ms", intervalMs}})
                         .status,
                     200);
        } else {
            _service->injectFault(path, Fault::trickle(std::chrono::milliseconds(intervalMs)));
        }

        std::unique_ptr<QNetworkReply> reply;
        QNetworkRequest request(url(path));
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/x-www-form-urlencoded"));
        const Form own{{QStringLiteral("start_from"), QStringLiteral("0")},
                       {QStringLiteral("access_token"), StandInService::demoAccount().accessToken}};
        reply.reset(_network->post(request, encode(own + envelope())));
        QSignalSpy pieces(reply.get(), &QNetworkReply::readyRead);
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        QByteArray received;
        // Collects every piece as it comes, so the prefix checks see all bytes read so far.
        connect(reply.get(), &QNetworkReply::readyRead, this,
                [&] { received += reply->readAll(); });

        // The head, then the body in pieces: the connection is busy, never done.
        while (pieces.size() < 3)
            QVERIFY(pieces.wait());
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QVERIFY(!reply->isFinished());
        QVERIFY(!received.isEmpty());
        // A proper prefix: some of the normal answer has arrived, but not all of it.
        QVERIFY(received.size() < normal.size());
        QVERIFY(normal.startsWith(received));

        // Three ways of stopping the trickle: destroying the service, a reset over HTTP, or a
        // direct reset.
        if (destroy)
            _service.reset();
        else if (overHttp)
            QCOMPARE(postControl(QStringLiteral("reset"), Json::object()).status, 200);
        else
            _service->reset();
        // The reply may already have finished during the stop, in which case there is no signal
        // left to wait for.
        QVERIFY(finished.size() == 1 || finished.wait());
        QCOMPARE(reply->error(), QNetworkReply::RemoteHostClosedError);
        received += reply->readAll();
        QVERIFY(received.size() < normal.size());
        QVERIFY(normal.startsWith(received));
        // Not sent again: the reset forgot every request, and none came since.
        if (!destroy)
            QVERIFY(_service->requests().isEmpty());
    }

    // New orders arrive at the newest end of the caller's history before the faulty call is
    // answered: that page and the later ones shift by as many entries, and a correct client's
    // count stays what it was.
    void shiftHistoryMovesLaterPages_data()
    {
        QTest::addColumn<QChar>("service");
        QTest::addColumn<int>("newOrders");
        QTest::addColumn<bool>("overHttp");
        QTest::newRow("trips by offset, three new orders") << QChar(u'T') << 3 << false;
        // A full page of new parcel orders moves the whole old first page to offset 10.
        QTest::newRow("parcels by offset, a page of new orders") << QChar(u'P') << 10 << false;
        // For food, ten new orders move the old first page to page 2, so the second page repeats
        // what the first page already gave.
        QTest::newRow("food by page, a page of new orders: the next page brings nothing new")
            << QChar(u'F') << 10 << false;
        // Over HTTP the number of new orders goes in the "code" field.
        QTest::newRow("food by page, injected over HTTP") << QChar(u'F') << 4 << true;
    }

    void shiftHistoryMovesLaterPages()
    {
        QFETCH(QChar, service);
        QFETCH(int, newOrders);
        QFETCH(bool, overHttp);
        const StandInAccount demo = StandInService::demoAccount();
        const StandInAccount direct = StandInService::directAccount();
        const StandInService::Period current = StandInService::billingPeriod(today, 0);
        // Ids in the order the page lists them.
        const auto idsOf = [&](const Answer &answer) {
            QStringList ids;
            for (const Json &record : answer.json[listKey(service)])
                ids.append(idOf(service, record));
            return ids;
        };
        const int firstPage = service == u'F' ? 1 : 0;
        // The second page is page 2 for food and offset 10 for trips and parcels.
        const int secondPage = service == u'F' ? 2 : 10;
        QStringList before;
        // The demo account's whole history before the shift, including the entry repeated at a
        // page boundary.
        for (const Json &record : wholeHistory(service, demo.accessToken))
            before.append(idOf(service, record));
        // The other account's first page, to show the shift reaches only the caller's history.
        const QStringList directBefore = idsOf(page(service, firstPage, direct.accessToken));
        const StandInService::Expected expectedBefore =
            _service->expected(service, current.start, current.end, demo.userId);

        // The first page is read before the fault, as a client would have read it.
        QCOMPARE(idsOf(page(service, firstPage)), before.mid(0, 10));
        if (overHttp) {
            QCOMPARE(
                postControl(QStringLiteral("faults"), {{"path", historyPath(service).toStdString()},
                                                       {"kind", "shift_history"},
                                                       {"code", newOrders}})
                    .status,
                200);
        } else {
            _service->injectFault(historyPath(service), Fault::shiftHistory(newOrders));
        }
        // The new orders arrive before this call is answered, so the second page starts newOrders
        // entries back. With 3 new orders, offset 10 now shows old entries 7 to 16.
        QCOMPARE(idsOf(page(service, secondPage)), before.mid(10 - newOrders, 10));

        // The new ones lead the first page now, newer than every order before them.
        const Answer first = page(service, firstPage);
        const QStringList firstIds = idsOf(first);
        // The new orders lead the first page, followed by the old first page minus its last
        // newOrders entries.
        QCOMPARE(firstIds.mid(newOrders), before.mid(0, 10 - newOrders));
        const auto createdOf = [&](const Json &record) {
            const QString text = QString::fromStdString(record["created_at"].get<std::string>());
            return service == u'P'
                       ? QDateTime::fromString(text, Qt::ISODateWithMs)
                       : QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        };
        const Json &records = first.json[listKey(service)];
        for (int i = 0; i < newOrders; ++i) {
            QVERIFY2(!before.contains(firstIds[i]), qPrintable(firstIds[i]));
            // Each new order is one this page had not listed before, created today.
            QCOMPARE(createdOf(records[i]).date(), today);
        }
        for (size_t i = 1; i < records.size(); ++i)
            QVERIFY2(createdOf(records[i - 1]) >= createdOf(records[i]), "newest first");
        // Even after the shift, no id appears twice on the first page.
        QCOMPARE(QSet<QString>(firstIds.cbegin(), firstIds.cend()).size(), firstIds.size());

        // Counted by nobody: the stand-in's figures stay, and a client's count agrees.
        const StandInService::Expected expectedAfter =
            _service->expected(service, current.start, current.end, demo.userId);
        // The new orders change neither the service's expected figures nor a client's count of the
        // current period.
        QCOMPARE(expectedAfter.ids, expectedBefore.ids);
        QCOMPARE(countAsAClient(service, demo, current).ids, expectedAfter.ids);
        // Only the caller's history moved, and a reset puts it back.
        QCOMPARE(idsOf(page(service, firstPage, direct.accessToken)), directBefore);
        // A reset restores the history exactly as it was before the fault.
        _service->reset();
        QStringList afterReset;
        for (const Json &record : wholeHistory(service, demo.accessToken))
            afterReset.append(idOf(service, record));
        QCOMPARE(afterReset, before);
    }

    void requestsAreRecordedInWireOrder()
    {
        // The body has a repeated key "a", a percent-encoded UTF-8 name with "+" for a space, and
        // an empty value.
        const QByteArray body = "b=2&a=1&name=Nguy%E1%BB%85n+V%C4%83n&empty=&a=3";
        postRaw(configText(EncodedConfig::pathFoodHistory), body);
        get(configText(EncodedConfig::updateUrl).section(u'/', 3));
        // Control calls are not recorded, so only two requests appear.
        getControl(QStringLiteral("info"));

        const QList<StandInService::ReceivedRequest> requests = _service->requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].method, QStringLiteral("POST"));
        QCOMPARE(requests[0].path,
                 QStringLiteral("/") + configText(EncodedConfig::pathFoodHistory));
        const Form expected{{"b", "2"},
                            {"a", "1"},
                            {"name", QStringLiteral("Nguyễn Văn")},
                            {"empty", ""},
                            {"a", "3"}};
        // The form is decoded in wire order, with the duplicate key kept, "+" read as a space and
        // the percent escapes read as UTF-8.
        QCOMPARE(requests[0].form, expected);
        QCOMPARE(requests[0].body, body);
        // value() returns the first of duplicate keys. A present empty value is non-null; a
        // missing key gives a null string.
        QCOMPARE(requests[0].value(QStringLiteral("a")), QStringLiteral("1"));
        QVERIFY(!requests[0].value(QStringLiteral("empty")).isNull());
        QVERIFY(requests[0].value(QStringLiteral("missing")).isNull());
        QCOMPARE(requests[1].method, QStringLiteral("GET"));
        QCOMPARE(requests[1].path, QUrl(configText(EncodedConfig::updateUrl)).path());

        // The same through the control interface.
        const Json listed = getControl(QStringLiteral("requests")).json["requests"];
        QCOMPARE(listed.size(), 2u);
        QCOMPARE(listed[0]["form"][2][1].get<std::string>(), std::string("Nguyễn Văn"));
        QCOMPARE(QByteArray::fromStdString(listed[0]["body"].get<std::string>()), body);

        // Clearing the list leaves no recorded requests.
        _service->clearRequests();
        QVERIFY(_service->requests().isEmpty());
    }

    void refusedCalls_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::newRow("unknown path") << "POST"
                                      << "api/unknown" << 404;
        // A service path called by GET, or the update document fetched by POST, gets 405 rather
        // than 404.
        QTest::newRow("service call by GET")
            << "GET" << configText(EncodedConfig::pathPhoneLogin) << 405;
        QTest::newRow("update document by POST")
            << "POST" << QUrl(configText(EncodedConfig::updateUrl)).path().mid(1) << 405;
    }

    void refusedCalls()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        const Answer answer = method == u"GET" ? get(path) : post(path, {});
        QCOMPARE(answer.status, status);
        // Even refusals come with a message.
        QVERIFY(!answer.text("message").isEmpty());
    }

    void updateDocument_data()
    {
        QTest::addColumn<QString>("latestVersion");
        QTest::addColumn<QString>("published");
        // Without a latestVersion option the document publishes the program's own version.
        QTest::newRow("the program's own version") << QString() << QStringLiteral("23.11.22");
        QTest::newRow("a newer one") << QStringLiteral("24.1.5") << QStringLiteral("24.1.5");
    }

    void updateDocument()
    {
        QFETCH(QString, latestVersion);
        QFETCH(QString, published);
        // A new service with a newer latestVersion replaces the one init made, on a fresh port.
        if (!latestVersion.isNull()) {
            StandInOptions options;
            options.latestVersion = latestVersion;
            _service = std::make_unique<StandInService>(options);
            _service->listen();
        }
        const Answer answer = get(QUrl(configText(EncodedConfig::updateUrl)).path().mid(1));
        QCOMPARE(answer.status, 200);
        QVERIFY(answer.contentType.contains("charset=utf-8"));
        QCOMPARE(answer.text("lastest_version"), published);
        QVERIFY(answer.json["download_links"]["android"].is_string());
        QVERIFY(answer.json["download_links"]["mac"].is_string());
        // The notes must name the published version after the prefix shown.
        QVERIFY(answer.text("notes").contains(QStringLiteral("Phiên bản ") + published));
    }

    // The stand-in's figures against the client's rules applied to what it serves.
    void expectedAgreesWithTheServedHistory_data()
    {
        QTest::addColumn<QChar>("service");
        QTest::addColumn<int>("monthsBack");
        QTest::addColumn<bool>("direct");
        // One row for each service and each of the current and previous periods, all for the demo
        // account, named like "T current".
        for (const QChar service : {u'T', u'P', u'F'}) {
            for (const int back : {0, 1}) {
                QTest::addRow("%c %s", char(service.unicode()), back ? "previous" : "current")
                    << service << back << false;
            }
        }
        QTest::newRow("F current, second account") << QChar(u'F') << 0 << true;
    }

    void expectedAgreesWithTheServedHistory()
    {
        QFETCH(QChar, service);
        QFETCH(int, monthsBack);
        QFETCH(bool, direct);
        const StandInAccount account =
            direct ? StandInService::directAccount() : StandInService::demoAccount();
        const StandInService::Period period = StandInService::billingPeriod(today, monthsBack);
        // Pages through what is served and counts it as a client would, with its own detail calls.
        const Counted counted = countAsAClient(service, account, period);

        const StandInService::Expected expected =
            _service->expected(service, period.start, period.end, account.userId);
        // A period with nothing counted would let the comparisons below pass trivially, so it is
        // not allowed.
        QVERIFY(!counted.ids.isEmpty());
        QCOMPARE(expected.ids, counted.ids);
        QCOMPARE(expected.count, counted.ids.size());
        QCOMPARE(expected.total, counted.total);

        // The second arg call fills %2 and %3 with the period name and the user id.
        const Answer overHttp =
            getControl(QStringLiteral("expected?service=%1&period=%2&user_id=%3")
                           .arg(service)
                           .arg(monthsBack ? "previous" : "current", account.userId));
        QCOMPARE(overHttp.json["count"].get<int>(), expected.count);
        QCOMPARE(overHttp.json["total"].get<double>(), expected.total);
        QCOMPARE(overHttp.json["ids"].size(), size_t(expected.count));
    }

    void controlInterfaceOverHttp()
    {
        const QString history = configText(EncodedConfig::pathTripHistory);
        // An error_code fault with a count of 1: only the next trip history call gets code 116 and
        // the message given; the call after it succeeds again.
        QCOMPARE(postControl(QStringLiteral("faults"), {{"path", history.toStdString()},
                                                        {"kind", "error_code"},
                                                        {"code", 116},
                                                        {"message", "Lỗi thử"},
                                                        {"count", 1}})
                     .status,
                 200);
        QCOMPARE(page(u'T', 0).text("message"), QStringLiteral("Lỗi thử"));
        QCOMPARE(page(u'T', 0).text("code"), QStringLiteral("143"));

        postControl(QStringLiteral("ignore-offset"), {{"enabled", true}});
        QVERIFY(_service->ignoreOffset());

        const QString token = StandInService::demoAccount().accessToken;
        // Revoking over HTTP refuses the demo token with code "401".
        postControl(QStringLiteral("revoke"), {{"token", token.toStdString()}});
        QCOMPARE(page(u'T', 0, token).text("code"), QStringLiteral("401"));

        // Reset undoes ignore-offset and the revoke and forgets recorded requests, so only the
        // page call after it is listed.
        QCOMPARE(postControl(QStringLiteral("reset"), Json::object()).status, 200);
        QVERIFY(!_service->ignoreOffset());
        QCOMPARE(page(u'T', 0, token).text("code"), QStringLiteral("143"));
        QCOMPARE(_service->requests().size(), 1);

        const Json info = getControl(QStringLiteral("info")).json;
        QCOMPARE(info["seed"].get<int>(), 3);
        QCOMPARE(info["today"].get<std::string>(), std::string("2024-03-10"));
        // Info reports the options and the current period, which starts on 2024-02-26 for today.
        QCOMPARE(info["periods"]["current"]["start"].get<std::string>(),
                 std::string("2024-02-26T00:00:00"));

        // An unknown fault kind and an expected query with an unknown service both get 400; an
        // unknown control path gets 404.
        QCOMPARE(postControl(QStringLiteral("faults"),
                             {{"path", history.toStdString()}, {"kind", "nonsense"}})
                     .status,
                 400);
        QCOMPARE(getControl(QStringLiteral("expected?service=X")).status, 400);
        QCOMPARE(getControl(QStringLiteral("nothing")).status, 404);
    }
};

QTEST_GUILESS_MAIN(TestStandInService)
#include "tst_stand_in_service.moc"
