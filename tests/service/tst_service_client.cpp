#include "config_text.h"
#include "json.h"
#include "session.h"
#include "encoded_config.h"
#include "envelope_fixture.h"
#include "service_client.h"
#include "service_test_support.h"
#include "stand_in_service.h"
#include "base64_text.h"
#include "blank_text.h"
#include "wait_for_task.h"

#include <QCoroTask>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTest>
#include <QUrl>

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <unistd.h>

using Pairs = QList<QPair<QString, QString>>;
using Fault = StandInService::Fault;
// QTest data columns and QFETCH need these metatypes to carry Fault and ServiceError::Kind values.
Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(ServiceError::Kind)

namespace {

const QString path = QStringLiteral("wire/check");
// The tests treat code 143 as accepted. The 143.0 lets bodyIsCallerPairsThenEnvelopeByteForByte
// check that the client keeps the number a float.
const QByteArray acceptedAnswer = R"({"code":143,"data":{"count":143.0}})";

// Independent of the client's encoder: QUrl's unreserved set plus the form's extra characters.
QByteArray formEscaped(const QString &text)
{
    // toPercentEncoding escapes everything but A-Z, a-z, 0-9, "-._~" and the listed extras. A
    // literal '+' has already become %2B, so only spaces turn into '+'. For example, "a b+c" gives
    // "a+b%2Bc".
    return QUrl::toPercentEncoding(text, "!*'()").replace("%20", "+");
}

// The debug log while it lives; the test library would otherwise write it to standard output.
class LogCapture {
public:
    // Saves the handler that was active and clears the shared list, so each capture starts empty.
    // Later lines() calls still read the same list after this object is gone.
    LogCapture() : _previous(qInstallMessageHandler(capture)) { lines().clear(); }
    // Restores the handler saved at construction, so nested captures must end in reverse order of
    // creation.
    ~LogCapture() { qInstallMessageHandler(_previous); }
    static QStringList &lines()
    {
        // A function-local static because the handler is a plain function pointer with no object
        // to reach. One list is shared by every LogCapture.
        static QStringList captured;
        return captured;
    }

private:
    // The message type and context are dropped, so debug lines and warning lines alike end up as
    // bare text in lines().
    static void capture(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        lines().append(message);
    }
    QtMessageHandler _previous;
};

// Keeps the raw bytes of one HTTP request and answers it with an accepted JSON answer.
class RawCapture : public QObject {
public:
    // Port 0 lets the system pick a free port, which baseUrl reads back from the server.
    RawCapture()
    {
        _server.listen(QHostAddress::LocalHost, 0);
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *socket = _server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                // Bytes pile up across readyRead calls because a request can arrive in pieces. raw
                // is never cleared, so one instance records one request.
                raw += socket->readAll();
                const qsizetype headEnd = raw.indexOf("\r\n\r\n");
                // Answers only once the whole head and Content-Length bytes of body are in. For
                // example, a head ending at index 100 with Content-Length 20 needs raw.size() of
                // at least 124.
                if (headEnd < 0 || raw.size() < headEnd + 4 + contentLength())
                    return;
                // Content-Length 12 is the exact byte count of {"code":143}. Connection: close
                // plus the disconnect ends the exchange after one answer.
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                              "Content-Length: 12\r\nConnection: close\r\n\r\n{\"code\":143}");
                socket->disconnectFromHost();
            });
        });
    }
    QString baseUrl() const
    {
        return QStringLiteral("http://127.0.0.1:%1/").arg(_server.serverPort());
    }
    // Splitting on '\n' leaves each line ending in '\r', which is why
    // contentTypeIsTheFormsWithCharset looks for a line with a trailing "\r".
    QList<QByteArray> headLines() const { return raw.left(raw.indexOf("\r\n\r\n")).split('\n'); }

    QByteArray raw;

private:
    // Header names are matched case-insensitively. mid(15) skips the 15 characters of
    // "content-length:". With no such header the body counts as empty, so the request is complete
    // as soon as the head ends.
    qsizetype contentLength() const
    {
        for (QByteArray line : headLines()) {
            line = line.trimmed();
            if (line.toLower().startsWith("content-length:"))
                return line.mid(15).trimmed().toLongLong();
        }
        return 0;
    }
    QTcpServer _server;
};

} // namespace

class TestServiceClient : public QObject {
    Q_OBJECT

    StandInService _standIn;
    Session _config;
    // Optional so that emplace can replace the client in place with different options; the old
    // client is destroyed first.
    std::optional<ServiceClient> _client;

    // Stores a user record carrying `token` in the session. The tests expect the client to send
    // that token as access_token unless the caller gave one.
    void signIn(const QString &token)
    {
        auto user = std::make_shared<UserRecord>();
        user->userId = QStringLiteral("u-1");
        user->accessToken = token;
        _config.setUserInfo(user);
    }

    // A client with a fixed descriptor talking to `baseAddress` in the production environment.
    void makeClient(const QString &baseAddress,
                    std::chrono::milliseconds transferTimeout = std::chrono::seconds(30),
                    std::chrono::milliseconds deadline = std::chrono::seconds(120))
    {
        // The defaults give 30 s of allowed silence and a 120 s overall deadline. failures shrinks
        // these to 300 ms or 500 ms, which the expected timeout texts quote as 0.3 and 0.5
        // seconds.
        _client.emplace(_config, ServiceClient::Options{.baseAddress = baseAddress,
                                                    .transferTimeout = transferTimeout,
                                                    .deadline = deadline});
        // The descriptor values below reappear verbatim in the expected wire body, for example
        // longitude=106.691234 and device_name=Iphone+7.
        _client->initDomain(QStringLiteral("prod"));
        _client->deviceToken = QStringLiteral("token-1");
        _client->deviceId = QStringLiteral("machine-1");
        _client->deviceName = QStringLiteral("Iphone 7");
        _client->macAddress = QStringLiteral("mac:1");
        _client->ip = QStringLiteral("7.93.0.42");
        _client->buildNumber = 11;
        _client->longitude = 106.691234;
        _client->latitude = 10.78;
    }

    // The pairs the client is expected to append after the caller's own pairs. The tests count 17
    // of them when nobody is signed in.
    Pairs envelope() const { return EnvelopeFixture().pairs(); }

    // Throws instead of using QVERIFY, because QVERIFY returns from the function it is in and
    // cannot produce a value.
    StandInService::ReceivedRequest onlyRequest()
    {
        const auto received = _standIn.requests();
        if (received.size() != 1)
            throw std::runtime_error("expected one request, got " +
                                     std::to_string(received.size()));
        return received.first();
    }

private slots:
    // Listens once on a free port for the whole run; every test's client reaches it through
    // baseUrl().
    void initTestCase() { _standIn.listen(0); }

    void init()
    {
        _config.setUserInfo(nullptr);
        // reset drops earlier requests and faults, so the fault injected on the next line is the
        // only one left for `path`.
        _standIn.reset();
        makeClient(_standIn.baseUrl().toString());
        _standIn.injectFault(path, Fault::raw(200, acceptedAnswer));
    }

    void bodyIsCallerPairsThenEnvelopeByteForByte()
    {
        // Caller pairs carry non-ASCII letters, a space in a key, every reserved form character
        // and the characters formEscaped leaves alone.
        RequestParams params{{QStringLiteral("name"), QStringLiteral("Nguyễn Văn Ánh")},
                             {QStringLiteral("ghi chú"), QStringLiteral("a&b=c+d/e?f%g#h")},
                             {QStringLiteral("safe"), QStringLiteral("-_.!~*'()")}};
        const Json answer = waitForTask(_client->request(params, path));
        QVERIFY(answer == Json::parse(acceptedAnswer));
        // The stored 143.0 must stay a float after parsing rather than collapsing to the integer
        // 143.
        QVERIFY(answer["data"]["count"].is_number_float());

        const auto sent = onlyRequest();
        QCOMPARE(sent.method, QStringLiteral("POST"));
        QCOMPARE(sent.path, QStringLiteral("/") + path);
        const Pairs expected = Pairs{{QStringLiteral("name"), QStringLiteral("Nguyễn Văn Ánh")},
                                     {QStringLiteral("ghi chú"), QStringLiteral("a&b=c+d/e?f%g#h")},
                                     {QStringLiteral("safe"), QStringLiteral("-_.!~*'()")}} +
                               envelope();
        // Caller pairs keep their insertion order and come before the envelope.
        QCOMPARE(sent.form, expected);

        // Spaces become '+', non-ASCII text becomes UTF-8 bytes (for example "ú" as %C3%BA), "+84"
        // becomes %2B84 and "mac:1" becomes mac%3A1. The config-derived fields are escaped by
        // formEscaped rather than written out literally.
        const QByteArray expectedBody =
            "name=Nguy%E1%BB%85n+V%C4%83n+%C3%81nh&ghi+ch%C3%BA=a%26b%3Dc%2Bd%2Fe%3Ff%25g%23h"
            "&safe=-_.!~*'()&country=&country_code=%2B84&longitude=106.691234&latitude=10.78"
            "&locale=vi&app_version=3611&version=3.6.11&device_name=Iphone+7&device_id=machine-1"
            "&device_token=token-1&device_type=0&ip=7.93.0.42&mac_address=mac%3A1"
            "&unique_device_id=machine-1&" +
            formEscaped(configText(EncodedConfig::envelopeField1Name)) + '=' +
            formEscaped(configText(EncodedConfig::envelopeField1Value)) +
            "&client_id=" + formEscaped(configText(EncodedConfig::clientId)) + '&' +
            formEscaped(configText(EncodedConfig::envelopeField2Name)) + '=' +
            formEscaped(configText(EncodedConfig::envelopeField2Value));
        QCOMPARE(sent.body, expectedBody);
    }

    void callerKeyOfTheEnvelopeKeepsItsPosition()
    {
        // "locale" is also an envelope key, and here the caller sets it to "en".
        RequestParams params{{QStringLiteral("locale"), QStringLiteral("en")},
                             {QStringLiteral("page"), QStringLiteral("2")}};
        waitForTask(_client->request(params, path));
        Pairs expected = envelope();
        // Index 4 of the envelope is its locale pair, as in the body order country, country_code,
        // longitude, latitude, locale.
        expected.removeAt(4);
        expected.prepend({QStringLiteral("page"), QStringLiteral("2")});
        // The caller's key keeps its first place but carries the envelope's value "vi", and it
        // appears only once.
        expected.prepend({QStringLiteral("locale"), QStringLiteral("vi")});
        QCOMPARE(onlyRequest().form, expected);
    }

    void accessTokenRule_data()
    {
        // A null QString means "absent", while QStringLiteral("") is a present but empty value;
        // QFETCH keeps that difference.
        QTest::addColumn<QString>("signedInToken"); // null: nobody signed in
        QTest::addColumn<QString>("callerToken");   // null: the caller sends none
        QTest::addColumn<int>("expectedIndex");     // -1: no "access_token" on the wire
        QTest::addColumn<QString>("expectedToken");

        // One caller pair ("phone") plus 17 envelope pairs, so an appended token lands at index
        // 18, last in the form.
        const int appended = 1 + 17;
        QTest::newRow("nobody signed in sends none") << QString() << QString() << -1 << QString();
        QTest::newRow("signed-in user's token appended")
            << QStringLiteral("user-token") << QString() << appended
            << QStringLiteral("user-token");
        // A caller's token, even an empty one, is kept in its own place after "phone" instead of
        // being replaced by the user's token.
        QTest::newRow("caller's empty token kept while signed in")
            << QStringLiteral("user-token") << QStringLiteral("") << 1 << QStringLiteral("");
        QTest::newRow("caller's token kept while nobody signed in")
            << QString() << QStringLiteral("pasted") << 1 << QStringLiteral("pasted");
    }

    void accessTokenRule()
    {
        QFETCH(QString, signedInToken);
        QFETCH(QString, callerToken);
        QFETCH(int, expectedIndex);
        QFETCH(QString, expectedToken);
        if (!signedInToken.isNull())
            signIn(signedInToken);
        // The caller's token is inserted after "phone", which is why the rows expect it at index
        // 1.
        RequestParams params{{QStringLiteral("phone"), QStringLiteral("0901234567")}};
        if (!callerToken.isNull())
            params.insert(QStringLiteral("access_token"), callerToken);

        waitForTask(_client->request(params, path));

        const Pairs form = onlyRequest().form;
        QList<int> tokenIndexes;
        for (int i = 0; i < form.size(); ++i) {
            // Collects every index so that a duplicated access_token fails the comparison with a
            // one-element list.
            if (form[i].first == u"access_token")
                tokenIndexes.append(i);
        }
        if (expectedIndex < 0) {
            QVERIFY(tokenIndexes.isEmpty());
            return;
        }
        QCOMPARE(tokenIndexes, QList<int>{expectedIndex});
        QCOMPARE(form[expectedIndex].second, expectedToken);
        // 19 pairs in every row that has a token: the caller's token is never sent alongside an
        // appended one.
        QCOMPARE(form.size(), 1 + 17 + 1);
    }

    void contentTypeIsTheFormsWithCharset()
    {
        RawCapture capture;
        makeClient(capture.baseUrl());
        RequestParams params;
        waitForTask(_client->request(params, path));
        QVERIFY(capture.headLines().first().startsWith("POST /wire/check HTTP/1.1"));
        // Passes the raw request to QVERIFY2 so a failure shows the head that was actually sent.
        QVERIFY2(capture.headLines().contains(
                     "Content-Type: application/x-www-form-urlencoded; charset=utf-8\r"),
                 capture.raw.constData());
    }

    void numbersAreShortestRoundTripText_data()
    {
        QTest::addColumn<double>("longitude");
        QTest::addColumn<QString>("expected");
        QTest::newRow("six decimals kept") << 106.691234 << QStringLiteral("106.691234");
        QTest::newRow("no trailing zeros") << 106.69 << QStringLiteral("106.69");
        // 106.69 + 0.000002 is not exactly representable as a double, and the test expects the
        // shortest text that reads back to the same double, 106.69000199999999, rather than a
        // rounded 106.690002.
        QTest::newRow("sum with representation noise")
            << 106.69 + 2 / 1000000.0 << QStringLiteral("106.69000199999999");
    }

    void numbersAreShortestRoundTripText()
    {
        QFETCH(double, longitude);
        QFETCH(QString, expected);
        _client->longitude = longitude;
        RequestParams params;
        waitForTask(_client->request(params, path));
        QCOMPARE(onlyRequest().value(QStringLiteral("longitude")), expected);
    }

    void secretsAreLeftOutOfTheLog()
    {
        signIn(QStringLiteral("user-secret"));
        _standIn.clearFaults();
        // A status of 500 with secrets both at the top level and nested inside a list, to check
        // that hiding reaches every depth of the answer.
        _standIn.injectFault(
            path, Fault::raw(
                      500, R"({"code":143,"access_token":"answer-secret","pin":"pin-secret",)"
                           R"("data":[{"login_otp":"otp-secret","access_token":"deep-secret"}]})"));
        RequestParams params{{QStringLiteral("phone"), QStringLiteral("+84901234567")},
                             {QStringLiteral("pin"), QStringLiteral("pin-in-request")},
                             {QStringLiteral("login_otp"), QStringLiteral("otp-in-request")}};

        QStringList capturedLog;
        {
            const RequestLogOn on;
            const LogCapture log;
            waitForTask(_client->request(params, path));
            capturedLog = LogCapture::lines();
        }

        const QString logText = capturedLog.join(u'\n');
        // Each value the client sent or received as a secret must be missing from the whole log,
        // not just from the lines checked below.
        for (const char *secret : {"user-secret", "pin-in-request", "otp-in-request",
                                   "answer-secret", "pin-secret", "otp-secret", "deep-secret"})
            QVERIFY2(!logText.contains(QLatin1String(secret)), secret);

        // Expected log shape: a line of 60 '=', the domain plus path, the params as JSON, the
        // status, and the answer pretty-printed with a two-space indent.
        QCOMPARE(capturedLog.size(), 5);
        QCOMPARE(capturedLog[0], QString(60, u'='));
        QCOMPARE(capturedLog[1], QStringLiteral("Request :\n ") + *_client->domain() + path);
        QVERIFY2(
            capturedLog[2].startsWith(QStringLiteral(
                R"(Param :)"
                "\n"
                R"( {"phone":"+84901234567","pin":"<hidden>","login_otp":"<hidden>","country":"",)")),
            qPrintable(capturedLog[2]));
        // access_token comes last in the logged params because it is the token appended for the
        // signed-in user.
        QVERIFY(capturedLog[2].endsWith(QStringLiteral(R"(,"access_token":"<hidden>"})")));
        QCOMPARE(capturedLog[3], QStringLiteral("=> Response CODE:\n 500"));
        QCOMPARE(capturedLog[4], QStringLiteral(R"({
  "code": 143,
  "access_token": "<hidden>",
  "pin": "<hidden>",
  "data": [
    {
      "login_otp": "<hidden>",
      "access_token": "<hidden>"
    }
  ]
})"));
    }

    // A run makes hundreds of calls: unless asked for, none of them writes to the log.
    void requestLogIsOffUnlessAskedFor()
    {
        // A set QT_LOGGING_RULES can switch logging categories on, so an empty capture could not
        // be expected.
        if (!qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
            QSKIP("QT_LOGGING_RULES decides what is logged");
        RequestParams params;
        const LogCapture log;
        waitForTask(_client->request(params, path));
        QCOMPARE(LogCapture::lines(), QStringList());
    }

    // One row per way a call can fail. The kind column tells rule, decoding, transport, timeout
    // and configuration failures apart.
    void failures_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<ServiceError::Kind>("kind");
        // A null text only requires some non-empty description, checked in failures.
        QTest::addColumn<QString>("text"); // null: any description

        QTest::newRow("HTTP 500 with JSON goes through the rule")
            << Fault::serverError(true) << ServiceError::Kind::Rule
            << QStringLiteral("Hệ thống đang bận, vui lòng thử lại sau");
        QTest::newRow("answer outside the accepted codes")
            << Fault::raw(200, R"({"code":200,"data":[]})") << ServiceError::Kind::Rule
            << QStringLiteral(R"({"code":200,"data":[]})");
        // The status says more than "not JSON" of a body that was never meant as an answer.
        QTest::newRow("HTTP 500 with plain text")
            << Fault::serverError(false) << ServiceError::Kind::Rule
            << QStringLiteral("Dịch vụ báo lỗi (HTTP 500)");
        QTest::newRow("HTTP 503 with an HTML page")
            << Fault::raw(503, "<html>Bảo trì</html>", "text/html") << ServiceError::Kind::Rule
            << QStringLiteral("Dịch vụ báo lỗi (HTTP 503)");
        QTest::newRow("not JSON") << Fault::notJson() << ServiceError::Kind::Decoding
                                  << QStringLiteral("Trả lời của dịch vụ không phải JSON");
        QTest::newRow("malformed UTF-8") << Fault::malformedUtf8() << ServiceError::Kind::Decoding
                                         << QStringLiteral("Trả lời của dịch vụ không phải UTF-8 hợp lệ");
        QTest::newRow("JSON array") << Fault::raw(200, "[143]") << ServiceError::Kind::Decoding
                                    << QStringLiteral("Trả lời của dịch vụ không phải một đối tượng JSON");
        QTest::newRow("connection closed without an answer")
            << Fault::closeConnection() << ServiceError::Kind::Transport
            << QStringLiteral("Không kết nối được dịch vụ");
        QTest::newRow("service never answers")
            << Fault::noAnswer() << ServiceError::Kind::Timeout
            << QStringLiteral("Dịch vụ không trả lời kịp (sau 0.3 giây im lặng)");
        // Never silent long enough for the transfer timeout, but never done either.
        QTest::newRow("service trickles its answer past the deadline")
            << Fault::trickle(std::chrono::milliseconds(20)) << ServiceError::Kind::Timeout
            << QStringLiteral("Dịch vụ trả lời quá chậm, đã ngừng chờ sau 0.5 giây");
        for (const int status : {400, 407, 418}) {
            // With a JSON body, statuses 400, 407 and 418 still go through the code rule, and the
            // answer's "message" becomes the failure text.
            QTest::addRow("HTTP %d with JSON goes through the rule", status)
                << Fault::raw(status, R"({"code":9,"message":"Mã PIN không đúng"})")
                << ServiceError::Kind::Rule << QStringLiteral("Mã PIN không đúng");
        }
        // Nesting 100,000 deep, far past the 128 levels quoted in the expected text.
        QTest::newRow("answer nested 100,000 deep")
            << Fault::raw(200, QByteArray(100000, '[') + QByteArray(100000, ']'))
            << ServiceError::Kind::Decoding
            << QStringLiteral("Trả lời của dịch vụ lồng sâu hơn 128 cấp");
        // 9 << 20 bytes of 'x' is 9 MiB, over the 8 MiB limit of 8,388,608 bytes.
        QTest::newRow("answer larger than 8 MiB")
            << Fault::raw(200, R"({"code":143,"data":")" + QByteArray(9 << 20, 'x') + R"("})")
            << ServiceError::Kind::Decoding
            << QStringLiteral("Trả lời của dịch vụ lớn hơn 8 MiB");
        // Cut off as it arrives: by its head, while it streams, and as it decodes.
        QTest::newRow("answer of 200 MB announced by its head")
            << Fault::oversized(200'000'000) << ServiceError::Kind::Decoding
            << QStringLiteral("Trả lời của dịch vụ lớn hơn 8 MiB");
        QTest::newRow("answer of 200 MB with no length given")
            << Fault::oversized(200'000'000, true) << ServiceError::Kind::Decoding
            << QStringLiteral("Trả lời của dịch vụ lớn hơn 8 MiB");
        QTest::newRow("gzip answer decoding to 1 GB")
            << Fault::gzipBomb(1'000'000'000) << ServiceError::Kind::Decoding
            << QStringLiteral("Trả lời của dịch vụ lớn hơn 8 MiB");
        // 8,388,609 bytes sent with no length given, so only a running byte count can catch it.
        QTest::newRow("answer one byte over 8 MiB, no length given")
            << Fault::oversized((8 << 20) + 1, true) << ServiceError::Kind::Decoding
            << QStringLiteral("Trả lời của dịch vụ lớn hơn 8 MiB");
    }

    // Answers up to the limit are read whole, however they come.
    void answerAtTheLimitIsRead_data()
    {
        QTest::addColumn<Fault>("fault");
        // Exactly 8 << 20 = 8,388,608 bytes, the largest answer the limit allows.
        QTest::newRow("announced") << Fault::oversized(8 << 20);
        QTest::newRow("no length given") << Fault::oversized(8 << 20, true);
        QTest::newRow("gzip-encoded") << Fault::gzipBomb(8 << 20);
    }

    void answerAtTheLimitIsRead()
    {
        QFETCH(Fault, fault);
        const QString servicePath = configText(EncodedConfig::pathTripHistory);
        _standIn.injectFault(servicePath, fault);
        const Json answer = waitForTask(_client->request(RequestParams(), servicePath));
        // The test expects the whole answer to be exactly 8 MiB. The 37-byte wrapper leaves
        // 8,388,608 - 37 = 8,388,571 bytes for the data string.
        QCOMPARE(answer.at("data").get<std::string>().size(),
                 std::size_t(8 << 20) - std::string(R"({"code":143,"message":"ok","data":""})").size());
    }

    void failures()
    {
        QFETCH(Fault, fault);
        QFETCH(ServiceError::Kind, kind);
        QFETCH(QString, text);
        // A path the stand-in serves, so that a connection closed after the head has seen an
        // HTTP 200 head (an unknown path's 404 could be taken for an answer without a body).
        const QString servicePath = configText(EncodedConfig::pathTripHistory);
        // injectFault on servicePath leaves init's accepted answer on `path` in place for the
        // follow-up call at the end.
        _standIn.injectFault(servicePath, fault);
        // Only the rows without a whole answer wait for a timeout.
        if (fault.kind == Fault::Kind::NoAnswer)
            makeClient(_standIn.baseUrl().toString(), std::chrono::milliseconds(300));
        if (fault.kind == Fault::Kind::Trickle)
            makeClient(_standIn.baseUrl().toString(), std::chrono::seconds(30),
                       std::chrono::milliseconds(500));

        RequestParams params;
        // No RequestLogOn here, yet the error text must still reach the log.
        const LogCapture log;
        const auto error = failureOf<ServiceError>(_client->request(params, servicePath));
        const QString written = LogCapture::lines().join(u'\n');

        QVERIFY(error);
        QCOMPARE(error->kind(), kind);
        QVERIFY(!error->text().isEmpty());
        if (!text.isNull())
            QCOMPARE(error->text(), text);
        // The failure is logged as the caller is told it.
        QVERIFY2(written.contains(error->text()), qPrintable(written));

        // The connection the failure left behind, if any, does not hand what was left of that
        // answer to the next call.
        const Json next = waitForTask(_client->request(params, path));
        // `path` still holds init's accepted answer, so a follow-up call must decode it cleanly
        // whatever the failed call left behind.
        QVERIFY(next == Json::parse(acceptedAnswer));
    }

    // A service that echoes what it was sent must not put the PIN on the screen or in a report.
    void sentSecretsEchoedInAMessageAreHidden()
    {
        // Removes init's accepted answer so only the echoing answer applies to `path`.
        _standIn.clearFaults();
        _standIn.injectFault(
            path, Fault::raw(200, R"({"code":9,"message":"PIN 4321 sai cho token tok-secret"})"));
        signIn(QStringLiteral("tok-secret"));
        RequestParams params{{QStringLiteral("pin"), QStringLiteral("4321")}};
        const LogCapture log;
        const auto error = failureOf<ServiceError>(_client->request(params, path));
        QVERIFY(error);
        // Code 9 is a rule failure whose message becomes the text. The sent PIN "4321" and the
        // session token are both replaced by <hidden> inside it.
        QCOMPARE(error->text(), QStringLiteral("PIN <hidden> sai cho token <hidden>"));
        QVERIFY(!LogCapture::lines().join(u'\n').contains(QStringLiteral("tok-secret")));
    }

    void ruleFailureTextHidesSecrets()
    {
        _standIn.clearFaults();
        // Code 200 is outside the accepted codes, so the whole answer becomes the failure text,
        // with its token value hidden.
        _standIn.injectFault(path,
                             Fault::raw(200, R"({"code":200,"access_token":"answer-secret"})"));
        RequestParams params;
        const LogCapture log;
        const auto error = failureOf<ServiceError>(_client->request(params, path));
        const QString written = LogCapture::lines().join(u'\n');

        QVERIFY(error);
        QCOMPARE(error->text(), QStringLiteral(R"({"code":200,"access_token":"<hidden>"})"));
        QVERIFY2(!written.contains(QStringLiteral("answer-secret")), qPrintable(written));
        QVERIFY(written.contains(QStringLiteral(R"({"code":200,"access_token":"<hidden>"})")));
    }

    // Whatever the service echoes, in whatever place, no secret this client sent or received
    // reaches a failure text or the log as a whole value.
    void echoedSecretsAreHidden_data()
    {
        QTest::addColumn<QByteArray>("answer"); // $ stands for the secret
        QTest::newRow("message") << QByteArray(R"({"code":9,"message":"sai: $"})");
        QTest::newRow("error") << QByteArray(R"({"code":9,"error":"$"})");
        QTest::newRow("msg") << QByteArray(R"({"code":9,"msg":"[$]"})");
        QTest::newRow("whole answer, under another key")
            << QByteArray(R"({"code":9,"data":{"echo":"$"}})");
        QTest::newRow("whole answer, as a key") << QByteArray(R"({"code":9,"$":1})");
        QTest::newRow("accepted answer, in a list")
            << QByteArray(R"({"code":143,"data":["x","$"]})");
    }

    void echoedSecretsAreHidden()
    {
        QFETCH(QByteArray, answer);
        const QString pin = QStringLiteral("123456");
        const QString otp = QStringLiteral("908172");
        const QString sentToken = QStringLiteral("tok-sent-7f3c");
        const QString receivedToken = QStringLiteral("tok-received-5b8d");
        // A token handed out by an earlier answer is a secret from then on.
        const Json handedOut = {{"code", 143},
                                {"user_data", {{"access_token", receivedToken.toStdString()}}}};
        _standIn.injectFault(path, Fault::raw(200, QByteArray::fromStdString(handedOut.dump())));
        RequestParams login;
        waitForTask(_client->request(login, path));
        signIn(sentToken);

        // Request logging stays on for the whole loop, so the log is checked as well as the
        // failure text.
        const RequestLogOn logOn;
        for (const QString &secret : {pin, otp, sentToken, receivedToken}) {
            QByteArray body = answer;
            body.replace("$", secret.toUtf8());
            _standIn.injectFault(path, Fault::raw(200, body));
            // The phone number holds the PIN's digits: it is no secret and stays as it is.
            RequestParams params{{QStringLiteral("phone_no"), QStringLiteral("+840901234567")},
                                 {QStringLiteral("pin"), pin},
                                 {QStringLiteral("login_otp"), otp}};
            const LogCapture log;
            const auto outcome = outcomeOf(_client->request(params, path));
            QString seen = outcome.error + u'\n' + LogCapture::lines().join(u'\n');
            QVERIFY2(seen.contains(QStringLiteral("+840901234567")), qPrintable(seen));
            seen.remove(QStringLiteral("+840901234567"));
            // Checks all four secrets, not just the one echoed in this round, against both the
            // outcome's error and the log.
            for (const QString &other : {pin, otp, sentToken, receivedToken})
                QVERIFY2(!seen.contains(other), qPrintable(secret + u':' + u'\n' + seen));
        }
    }

    void noEnvironmentFailsBeforeSending()
    {
        // Built without options or initDomain, so the client has no address to send to.
        _client.emplace(_config);
        RequestParams params;
        const auto error = failureOf<ServiceError>(_client->request(params, path));
        QVERIFY(error);
        QCOMPARE(error->kind(), ServiceError::Kind::Configuration);
        QVERIFY(_standIn.requests().isEmpty());
    }

    void initDomain_data()
    {
        QTest::addColumn<QString>("flavor");
        QTest::addColumn<QString>("expectedDomain");
        QTest::newRow("qa") << QStringLiteral("qa") << configText(EncodedConfig::baseUrlQa);
        QTest::newRow("stg") << QStringLiteral("stg") << configText(EncodedConfig::baseUrlStg);
        QTest::newRow("prod") << QStringLiteral("prod") << configText(EncodedConfig::baseUrlProd);
        // The test calls initDomain("qa") first, so an unknown flavor such as "dev" leaves the qa
        // address in place while flavor() still reports "dev".
        QTest::newRow("other name keeps the address")
            << QStringLiteral("dev") << configText(EncodedConfig::baseUrlQa);
    }

    void initDomain()
    {
        QFETCH(QString, flavor);
        QFETCH(QString, expectedDomain);
        ServiceClient client(_config);
        client.initDomain(QStringLiteral("qa"));
        client.initDomain(flavor);
        QCOMPARE(client.flavor(), flavor);
        QCOMPARE(client.domain(), std::optional<QString>(expectedDomain));
    }

    void givenBaseAddressServesEveryEnvironment()
    {
        // A given baseAddress overrides the address of every flavor.
        ServiceClient client(_config,
                         ServiceClient::Options{.baseAddress = QStringLiteral("http://stand-in/")});
        for (const char *flavor : {"qa", "stg", "prod"}) {
            client.initDomain(QString::fromLatin1(flavor));
            QCOMPARE(client.domain(), std::optional<QString>(QStringLiteral("http://stand-in/")));
        }
    }
};

// Runs with a QCoreApplication and no GUI; the moc include supplies the meta-object code for
// Q_OBJECT classes defined in this .cpp.
QTEST_GUILESS_MAIN(TestServiceClient)
#include "tst_service_client.moc"
