#include "stand_in_service.h"

#include "history_generator.h"
#include "json.h"
#include "string_ext.h"

#include <encoded_config.h>

#include <QAbstractHttpServer>
#include <QHash>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QMetaEnum>
#include <QPointer>
#include <QSet>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>

#include <optional>
#include <stdexcept>

namespace {

QString decoded(const char *encoded) { return StringExt::decodeBase64(QString::fromLatin1(encoded)); }

// The build configuration, decoded once.
struct ServiceConfig {
    QString clientId = decoded(EncodedConfig::clientId);
    QString envelopeField1Name = decoded(EncodedConfig::envelopeField1Name);
    QString envelopeField1Value = decoded(EncodedConfig::envelopeField1Value);
    QString envelopeField2Name = decoded(EncodedConfig::envelopeField2Name);
    QString envelopeField2Value = decoded(EncodedConfig::envelopeField2Value);
    QString tokenLoginField1Name = decoded(EncodedConfig::tokenLoginField1Name);
    QString tokenLoginField2Name = decoded(EncodedConfig::tokenLoginField2Name);
    QString checkField1Name = decoded(EncodedConfig::checkField1Name);
    QString checkField2Name = decoded(EncodedConfig::checkField2Name);
    GeneratorNames names{decoded(EncodedConfig::tripPaymentField),
                         decoded(EncodedConfig::foodGroupFlag),
                         decoded(EncodedConfig::foodGroupMembers)};

    // The client joins base address and path by concatenation, so the server sees the path
    // of the base address followed by the configured path.
    QString basePath = [] {
        QString path = QUrl(decoded(EncodedConfig::baseUrlProd)).path();
        return path.endsWith(u'/') ? path : path + u'/';
    }();
    QString phoneLogin = basePath + decoded(EncodedConfig::pathPhoneLogin);
    QString tokenLogin = basePath + decoded(EncodedConfig::pathTokenLogin);
    QString tripHistory = basePath + decoded(EncodedConfig::pathTripHistory);
    QString parcelHistory = basePath + decoded(EncodedConfig::pathParcelHistory);
    QString foodHistory = basePath + decoded(EncodedConfig::pathFoodHistory);
    QString tripDetail = basePath + decoded(EncodedConfig::pathTripDetail);
    QString foodDetail = basePath + decoded(EncodedConfig::pathFoodDetail);
    QString update = QUrl(decoded(EncodedConfig::updateUrl)).path();
};

const ServiceConfig &config()
{
    static const ServiceConfig instance;
    return instance;
}

const QString controlPrefix = QStringLiteral("/_control/");

struct Reply {
    int status = 200;
    QByteArray contentType = "application/json; charset=utf-8";
    QByteArray body;
};

Json text(const QString &value) { return value.toStdString(); }

Reply jsonReply(const Json &answer, int status = 200)
{
    Reply reply;
    reply.status = status;
    reply.body = QByteArray::fromStdString(answer.dump());
    return reply;
}

// The service's own failures: a code outside the accepted ones and a message.
Reply failure(const char *codeKey, int code, const QString &message, int status = 200)
{
    return jsonReply({{codeKey, code}, {"message", text(message)}}, status);
}

Reply invalidToken()
{
    return failure("code", 401, QStringLiteral("Phiên đăng nhập đã hết hạn, vui lòng đăng nhập lại"));
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

QList<QPair<QString, QString>> parseForm(const QByteArray &body)
{
    QList<QPair<QString, QString>> pairs;
    const auto decode = [](QByteArray part) {
        part.replace('+', ' ');
        const QString text = QString::fromUtf8(QByteArray::fromPercentEncoding(part));
        return text.isNull() ? QStringLiteral("") : text;  // present, even when empty
    };
    for (const QByteArray &part : body.split('&')) {
        if (part.isEmpty())
            continue;
        const qsizetype eq = part.indexOf('=');
        if (eq < 0)
            pairs.append({decode(part), QStringLiteral("")});
        else
            pairs.append({decode(part.left(eq)), decode(part.mid(eq + 1))});
    }
    return pairs;
}

// "+84901234567" and "0901234567" are the same number.
QString phoneKey(QString phone)
{
    phone = phone.trimmed();
    if (phone.startsWith(QStringLiteral("+84")))
        phone = phone.mid(3);
    if (phone.startsWith(u'0'))
        phone = phone.mid(1);
    return phone;
}

Json userData(const StandInAccount &account, const QString &token)
{
    bool numeric = false;
    const qint64 id = account.userId.toLongLong(&numeric);
    // One account's id comes as a JSON number, the other's as a text.
    const bool asNumber = numeric && account.userId == StandInService::demoAccount().userId;
    return {{"user_name", text(account.userName)},
            {"access_token", text(token)},
            {"user_id", asNumber ? Json(id) : text(account.userId)}};
}

std::optional<StandInAccount> accountOfUser(const QString &userId)
{
    for (const StandInAccount &account : StandInService::accounts()) {
        if (account.userId == userId)
            return account;
    }
    return std::nullopt;
}

std::optional<int> nonNegative(const QString &value)
{
    bool ok = false;
    const int number = value.toInt(&ok);
    if (!ok || number < 0)
        return std::nullopt;
    return number;
}

QString methodName(QHttpServerRequest::Method method)
{
    const char *key = QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(int(method));
    return key ? QString::fromLatin1(key).toUpper() : QStringLiteral("UNKNOWN");
}

StandInService::Fault faultFromJson(const Json &body, bool *ok)
{
    using Fault = StandInService::Fault;
    static const QHash<QString, Fault::Kind> kinds = {
        {QStringLiteral("latency"), Fault::Kind::None},
        {QStringLiteral("server_error_json"), Fault::Kind::ServerErrorJson},
        {QStringLiteral("server_error_text"), Fault::Kind::ServerErrorText},
        {QStringLiteral("not_json"), Fault::Kind::NotJson},
        {QStringLiteral("malformed_utf8"), Fault::Kind::MalformedUtf8},
        {QStringLiteral("no_answer"), Fault::Kind::NoAnswer},
        {QStringLiteral("close_connection"), Fault::Kind::CloseConnection},
        {QStringLiteral("error_code"), Fault::Kind::ErrorCode},
        {QStringLiteral("raw"), Fault::Kind::Raw},
    };
    Fault fault;
    const QString kind = QString::fromStdString(body.value("kind", std::string()));
    *ok = kinds.contains(kind);
    fault.kind = kinds.value(kind);
    fault.delay = std::chrono::milliseconds(body.value("delay_ms", 0));
    fault.code = body.value("code", 0);
    fault.message = QString::fromStdString(body.value("message", std::string()));
    fault.status = body.value("status", 200);
    fault.body = QByteArray::fromStdString(body.value("body", std::string()));
    if (body.contains("content_type"))
        fault.contentType = QByteArray::fromStdString(body.value("content_type", std::string()));
    return fault;
}

} // namespace

// Hands every parsed request to the service; answers are written by the service itself, now
// or later, or never (that is what some faults are for).
class StandInHttpServer : public QAbstractHttpServer {
public:
    using Handler = std::function<void(const QHttpServerRequest &, QTcpSocket *)>;
    explicit StandInHttpServer(Handler handler, QObject *parent)
        : QAbstractHttpServer(parent), _handler(std::move(handler))
    {
    }

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        _handler(request, socket);
        return true;
    }
    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override {}

private:
    Handler _handler;
};

class StandInService::Private {
public:
    struct PendingFault {
        Fault fault;
        int remaining = 0;
    };

    Private(StandInService *q, StandInOptions options)
        : q(q), options(std::move(options)),
          generator(this->options.seed, this->options.orders, this->options.today,
                    {demoAccount().userId, directAccount().userId}, config().names)
    {
    }

    void handle(const QHttpServerRequest &request, QTcpSocket *socket);
    Reply answer(const ReceivedRequest &request);
    Reply control(const QHttpServerRequest &request, const QString &path);
    void deliver(QTcpSocket *socket, const Reply &reply, const Fault &fault);
    // Sends `reply`, or its head and only `bodyBytes` of its body.
    static void write(QTcpSocket *socket, const Reply &reply, qsizetype bodyBytes = -1);

    std::optional<QString> envelopeError(const ReceivedRequest &request) const;
    std::optional<StandInAccount> userOfToken(const QString &token) const;
    QString issueToken(const StandInAccount &account);
    Reply phoneLogin(const ReceivedRequest &request);
    Reply tokenLogin(const ReceivedRequest &request);
    Reply historyPage(const ReceivedRequest &request, QChar service, const StandInAccount &user);
    Reply detail(const ReceivedRequest &request, QChar service, const StandInAccount &user);
    Reply updateDocument() const;
    QString servicePath(const QString &path) const;

    StandInService *q;
    StandInOptions options;
    HistoryGenerator generator;
    StandInHttpServer *server = nullptr;
    quint16 port = 0;
    QList<ReceivedRequest> requests;
    QHash<QString, QList<PendingFault>> faults;
    bool ignoreOffset = false;
    QHash<QString, QString> issuedTokens;  // token -> user id
    QSet<QString> revokedTokens;
    QList<QPointer<QTcpSocket>> heldConnections;
};

void StandInService::Private::handle(const QHttpServerRequest &request, QTcpSocket *socket)
{
    const QString path = request.url().path();
    if (path.startsWith(controlPrefix)) {
        write(socket, control(request, path));
        return;
    }

    ReceivedRequest received;
    received.method = methodName(request.method());
    received.path = path;
    received.body = request.body();
    if (request.method() == QHttpServerRequest::Method::Post)
        received.form = parseForm(received.body);
    requests.append(received);

    Fault fault;
    auto pending = faults.find(path);
    if (pending != faults.end() && !pending->isEmpty()) {
        fault = pending->first().fault;
        if (--pending->first().remaining <= 0)
            pending->removeFirst();
    }
    Reply reply;
    if (fault.kind == Fault::Kind::None || fault.kind == Fault::Kind::CloseConnection)
        reply = answer(received);
    Q_EMIT q->requestReceived(path);
    deliver(socket, reply, fault);
}

void StandInService::Private::deliver(QTcpSocket *socket, const Reply &reply, const Fault &fault)
{
    if (fault.kind == Fault::Kind::NoAnswer) {
        heldConnections.append(socket);
        return;
    }
    Reply sent = reply;
    switch (fault.kind) {
    case Fault::Kind::ServerErrorJson:
        sent = failure("code", 500, QStringLiteral("Hệ thống đang bận, vui lòng thử lại sau"), 500);
        break;
    case Fault::Kind::ServerErrorText:
        sent = {500, "text/plain; charset=utf-8", "Internal Server Error"};
        break;
    case Fault::Kind::NotJson:
        sent = {200, "text/html; charset=utf-8",
                "<html><body><h1>502 Bad Gateway</h1></body></html>"};
        break;
    case Fault::Kind::MalformedUtf8:
        // 0xC3 must be followed by a continuation byte; "(" is not one.
        sent.status = 200;
        sent.body = QByteArray("{\"code\":143,\"message\":\"Th\xC3(nh c\xC3\xB4ng\",\"data\":[]}");
        break;
    case Fault::Kind::ErrorCode:
        sent = jsonReply({{"code", fault.code}, {"message", text(fault.message)}});
        break;
    case Fault::Kind::Raw:
        sent = {fault.status, fault.contentType, fault.body};
        break;
    default:
        break;
    }

    const Fault::Kind kind = fault.kind;
    const QPointer<QTcpSocket> guarded(socket);
    const auto act = [guarded, sent, kind] {
        if (!guarded)
            return;
        write(guarded, sent, kind == Fault::Kind::CloseConnection ? 0 : -1);
    };
    if (fault.delay.count() > 0)
        QTimer::singleShot(fault.delay, q, act);
    else
        act();
}

void StandInService::Private::write(QTcpSocket *socket, const Reply &reply, qsizetype bodyBytes)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' +
                      reasonPhrase(reply.status) + "\r\n";
    head += "Content-Type: " + reply.contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    // Every answer ends its connection: the client opens one per call anyway.
    head += "Connection: close\r\n\r\n";
    socket->write(head + (bodyBytes < 0 ? reply.body : reply.body.left(bodyBytes)));
    socket->disconnectFromHost();
}

std::optional<QString> StandInService::Private::envelopeError(const ReceivedRequest &request) const
{
    const ServiceConfig &c = config();
    const auto expect = [&](const QString &key, const QString &value) -> std::optional<QString> {
        const QString sent = request.value(key);
        if (sent.isNull())
            return QStringLiteral("Thiếu tham số %1").arg(key);
        if (sent != value)
            return QStringLiteral("Tham số %1 không hợp lệ").arg(key);
        return std::nullopt;
    };
    if (auto error = expect(QStringLiteral("client_id"), c.clientId))
        return error;
    if (auto error = expect(c.envelopeField1Name, c.envelopeField1Value))
        return error;
    if (auto error = expect(c.envelopeField2Name, c.envelopeField2Value))
        return error;
    static const QStringList deviceKeys = {
        QStringLiteral("country"),     QStringLiteral("country_code"),
        QStringLiteral("longitude"),   QStringLiteral("latitude"),
        QStringLiteral("locale"),      QStringLiteral("app_version"),
        QStringLiteral("version"),     QStringLiteral("device_name"),
        QStringLiteral("device_id"),   QStringLiteral("device_token"),
        QStringLiteral("device_type"), QStringLiteral("ip"),
        QStringLiteral("mac_address"), QStringLiteral("unique_device_id"),
    };
    for (const QString &key : deviceKeys) {
        if (request.value(key).isNull())
            return QStringLiteral("Thiếu tham số %1").arg(key);
    }
    return std::nullopt;
}

std::optional<StandInAccount> StandInService::Private::userOfToken(const QString &token) const
{
    if (token.isEmpty() || revokedTokens.contains(token))
        return std::nullopt;
    if (const auto issued = issuedTokens.constFind(token); issued != issuedTokens.constEnd())
        return accountOfUser(issued.value());
    for (const StandInAccount &account : accounts()) {
        if (account.accessToken == token)
            return account;
    }
    return std::nullopt;
}

QString StandInService::Private::issueToken(const StandInAccount &account)
{
    const QString token = QStringLiteral("tv_") +
                          QString::fromLatin1(QUuid::createUuid().toByteArray(QUuid::Id128));
    issuedTokens.insert(token, account.userId);
    return token;
}

Reply StandInService::Private::answer(const ReceivedRequest &request)
{
    const ServiceConfig &c = config();
    const QString &path = request.path;
    if (path == c.update) {
        if (request.method != QStringLiteral("GET"))
            return failure("code", 405, QStringLiteral("Phương thức không được hỗ trợ"), 405);
        return updateDocument();
    }

    static const QSet<QString> servicePaths = {c.phoneLogin,    c.tokenLogin,  c.tripHistory,
                                               c.parcelHistory, c.foodHistory, c.tripDetail,
                                               c.foodDetail};
    if (!servicePaths.contains(path))
        return failure("code", 404, QStringLiteral("Không tìm thấy đường dẫn %1").arg(path), 404);
    if (request.method != QStringLiteral("POST"))
        return failure("code", 405, QStringLiteral("Phương thức không được hỗ trợ"), 405);
    if (const auto error = envelopeError(request))
        return failure("flag", 400, *error);

    if (path == c.phoneLogin)
        return phoneLogin(request);
    if (path == c.tokenLogin)
        return tokenLogin(request);

    const auto user = userOfToken(request.value(QStringLiteral("access_token")));
    if (!user)
        return invalidToken();
    if (path == c.tripHistory)
        return historyPage(request, u'T', *user);
    if (path == c.foodHistory)
        return historyPage(request, u'F', *user);
    if (path == c.parcelHistory) {
        // One path for both: the detail names an order, the history an offset.
        if (!request.value(QStringLiteral("order_id")).isNull())
            return detail(request, u'P', *user);
        return historyPage(request, u'P', *user);
    }
    if (path == c.tripDetail)
        return detail(request, u'T', *user);
    return detail(request, u'F', *user);
}

Reply StandInService::Private::phoneLogin(const ReceivedRequest &request)
{
    const QString phone = request.value(QStringLiteral("phone_no"));
    const QString pin = request.value(QStringLiteral("pin"));
    const QString otp = request.value(QStringLiteral("login_otp"));
    if (isEmpty(phone))
        return failure("flag", 400, QStringLiteral("Vui lòng nhập số điện thoại"));
    if (request.value(QStringLiteral("login_type")) != QStringLiteral("0"))
        return failure("flag", 400, QStringLiteral("Tham số login_type không hợp lệ"));
    if (pin.isNull() && otp.isNull())
        return failure("flag", 400, QStringLiteral("Vui lòng nhập mã PIN"));

    std::optional<StandInAccount> account;
    for (const StandInAccount &candidate : accounts()) {
        if (phoneKey(candidate.phone) == phoneKey(phone))
            account = candidate;
    }
    if (!account)
        return failure("code", 404, QStringLiteral("Số điện thoại chưa được đăng ký"));

    if (!otp.isNull()) {
        if (account->otp.isEmpty() || otp != account->otp)
            return failure("flag", 400, QStringLiteral("Mã OTP không đúng hoặc đã hết hạn"));
    } else {
        if (pin != account->pin)
            return failure("flag", 400, QStringLiteral("Mã PIN không đúng"));
        if (!account->otp.isEmpty()) {
            return jsonReply({{"flag", 407},
                              {"message", "Vui lòng nhập mã OTP đã gửi đến số điện thoại của bạn"},
                              {"user_data", userData(*account, QString(""))}});
        }
    }
    return jsonReply({{"flag", 143},
                      {"message", "Đăng nhập thành công"},
                      {"user_data", userData(*account, issueToken(*account))}});
}

Reply StandInService::Private::tokenLogin(const ReceivedRequest &request)
{
    const ServiceConfig &c = config();
    if (request.value(c.tokenLoginField1Name) != QStringLiteral("1"))
        return failure("flag", 400, QStringLiteral("Tham số %1 không hợp lệ").arg(c.tokenLoginField1Name));
    if (request.value(c.tokenLoginField2Name) != QStringLiteral("0"))
        return failure("flag", 400, QStringLiteral("Tham số %1 không hợp lệ").arg(c.tokenLoginField2Name));
    const QString token = request.value(QStringLiteral("access_token"));
    const auto user = userOfToken(token);
    if (!user)
        return invalidToken();
    return jsonReply({{"code", 143}, {"message", "Thành công"}, {"user_data", userData(*user, token)}});
}

Reply StandInService::Private::historyPage(const ReceivedRequest &request, QChar service,
                                           const StandInAccount &user)
{
    int first = 0;
    if (service == u'F') {
        const auto page = nonNegative(request.value(QStringLiteral("page")));
        if (!page || *page < 1)
            return failure("flag", 400, QStringLiteral("Tham số page không hợp lệ"));
        first = (*page - 1) * HistoryGenerator::pageSize;
    } else {
        const auto offset = nonNegative(request.value(QStringLiteral("start_from")));
        if (!offset)
            return failure("flag", 400, QStringLiteral("Tham số start_from không hợp lệ"));
        first = *offset;
    }
    if (ignoreOffset)
        first = 0;

    Json list = Json::array();
    if (const GeneratedHistory *history = generator.history(user.userId, service)) {
        const int end = std::min<qsizetype>(qsizetype(first) + HistoryGenerator::pageSize,
                                            history->entries.size());
        for (int i = first; i < end; ++i)
            list.push_back(history->orders[history->entries[i]].record);
    }
    if (service == u'T')
        return jsonReply({{"code", 143}, {"message", ""}, {"data", list}});
    if (service == u'P')
        return jsonReply({{"flag", 140}, {"message", ""}, {"order_history", list}});
    return jsonReply({{"flag", "143"}, {"message", ""}, {"data", list}});
}

Reply StandInService::Private::detail(const ReceivedRequest &request, QChar service,
                                      const StandInAccount &user)
{
    const ServiceConfig &c = config();
    QString id;
    if (service == u'T') {
        id = request.value(QStringLiteral("engagement_id"));
        if (request.value(c.checkField1Name) != QStringLiteral("0"))
            return failure("flag", 400, QStringLiteral("Tham số %1 không hợp lệ").arg(c.checkField1Name));
    } else {
        id = request.value(QStringLiteral("order_id"));
    }
    if (service != u'F' && request.value(c.checkField2Name) != QStringLiteral("1"))
        return failure("flag", 400, QStringLiteral("Tham số %1 không hợp lệ").arg(c.checkField2Name));

    const GeneratedHistory *history = generator.history(user.userId, service);
    const auto found = history ? history->byId.constFind(id) : QHash<QString, int>::const_iterator();
    if (!history || found == history->byId.constEnd())
        return failure("code", 404, QStringLiteral("Không tìm thấy đơn hàng %1").arg(id));
    return jsonReply(history->orders[found.value()].detail);
}

Reply StandInService::Private::updateDocument() const
{
    const QString base = q->baseUrl().toString();
    const QString version = options.latestVersion;
    Json document = {
        {"lastest_version", text(version)},
        {"download_links",
         {{"android", text(base + QStringLiteral("download/tallyvane-%1.apk").arg(version))},
          {"mac", text(base + QStringLiteral("download/Tallyvane-%1.dmg").arg(version))}}},
        {"notes", text(QStringLiteral("Phiên bản %1:\n"
                                      "- Xem chi tiết từng đơn hàng theo dịch vụ\n"
                                      "- Sửa lỗi tính trùng đơn hàng lặp lại giữa các trang\n"
                                      "- Cải thiện tốc độ kiểm tra hạn mức")
                           .arg(version))},
    };
    return jsonReply(document);
}

QString StandInService::Private::servicePath(const QString &path) const
{
    return path.startsWith(u'/') ? path : config().basePath + path;
}

Reply StandInService::Private::control(const QHttpServerRequest &request, const QString &path)
{
    const QString action = path.mid(controlPrefix.size());
    const bool post = request.method() == QHttpServerRequest::Method::Post;
    const QUrlQuery query(request.url());
    const Json body = Json::parse(request.body().toStdString(), nullptr, false);
    const auto bad = [](const QString &message) {
        return jsonReply({{"error", text(message)}}, 400);
    };
    const Json ok = {{"ok", true}};

    if (action == QStringLiteral("requests") && !post) {
        Json list = Json::array();
        for (const ReceivedRequest &r : requests) {
            Json form = Json::array();
            for (const auto &[key, value] : r.form)
                form.push_back(Json::array({text(key), text(value)}));
            list.push_back({{"method", text(r.method)},
                            {"path", text(r.path)},
                            {"form", form},
                            {"body", text(QString::fromUtf8(r.body))}});
        }
        return jsonReply({{"requests", list}});
    }
    if (action == QStringLiteral("requests/clear") && post) {
        q->clearRequests();
        return jsonReply(ok);
    }
    if (action == QStringLiteral("faults") && post) {
        bool known = false;
        const Fault fault = body.is_object() ? faultFromJson(body, &known) : Fault();
        const QString faultPath = body.is_object() ? QString::fromStdString(body.value("path", std::string())) : QString();
        if (!known || faultPath.isEmpty())
            return bad(QStringLiteral("expected {\"path\", \"kind\", \"count\", ...}"));
        q->injectFault(faultPath, fault, body.value("count", 1));
        return jsonReply(ok);
    }
    if (action == QStringLiteral("faults/clear") && post) {
        q->clearFaults();
        return jsonReply(ok);
    }
    if (action == QStringLiteral("ignore-offset") && post) {
        if (!body.is_object() || !body.value("enabled", Json()).is_boolean())
            return bad(QStringLiteral("expected {\"enabled\": true|false}"));
        q->setIgnoreOffset(body["enabled"].get<bool>());
        return jsonReply(ok);
    }
    if (action == QStringLiteral("revoke") && post) {
        if (!body.is_object() || !body.value("token", Json()).is_string())
            return bad(QStringLiteral("expected {\"token\": \"...\"}"));
        q->revokeToken(QString::fromStdString(body["token"].get<std::string>()));
        return jsonReply(ok);
    }
    if (action == QStringLiteral("reset") && post) {
        q->reset();
        return jsonReply(ok);
    }
    if (action == QStringLiteral("expected") && !post) {
        const QString service = query.queryItemValue(QStringLiteral("service"));
        QString userId = query.queryItemValue(QStringLiteral("user_id"));
        if (userId.isEmpty())
            userId = demoAccount().userId;
        BillingPeriod period = billingPeriodOf(options.today, 0);
        const QString which = query.queryItemValue(QStringLiteral("period"));
        if (which == QStringLiteral("previous"))
            period = billingPeriodOf(options.today, 1);
        else if (!which.isEmpty() && which != QStringLiteral("current"))
            return bad(QStringLiteral("period is current or previous"));
        if (query.hasQueryItem(QStringLiteral("start")) || query.hasQueryItem(QStringLiteral("end"))) {
            period.start = QDateTime::fromString(query.queryItemValue(QStringLiteral("start")), Qt::ISODate);
            period.end = QDateTime::fromString(query.queryItemValue(QStringLiteral("end")), Qt::ISODate);
        }
        if (service.size() != 1 || !QStringLiteral("TPF").contains(service) ||
            !period.start.isValid() || !period.end.isValid())
            return bad(QStringLiteral("expected service=T|P|F and a period"));
        const Expected expected = q->expected(service.front(), period.start, period.end, userId);
        Json ids = Json::array();
        for (const QString &id : expected.ids)
            ids.push_back(text(id));
        return jsonReply({{"service", text(service)},
                          {"user_id", text(userId)},
                          {"start", text(period.start.toString(Qt::ISODate))},
                          {"end", text(period.end.toString(Qt::ISODate))},
                          {"count", expected.count},
                          {"total", expected.total},
                          {"ids", ids}});
    }
    if (action == QStringLiteral("info") && !post) {
        const ServiceConfig &c = config();
        Json accountList = Json::array();
        for (const StandInAccount &a : accounts())
            accountList.push_back({{"phone", text(a.phone)}, {"pin", text(a.pin)},
                                   {"otp", text(a.otp)}, {"user_id", text(a.userId)},
                                   {"user_name", text(a.userName)},
                                   {"access_token", text(a.accessToken)}});
        const auto periodJson = [](const BillingPeriod &p) {
            return Json{{"start", text(p.start.toString(Qt::ISODate))},
                        {"end", text(p.end.toString(Qt::ISODate))}};
        };
        return jsonReply({
            {"seed", options.seed},
            {"orders", options.orders},
            {"today", text(options.today.toString(Qt::ISODate))},
            {"latest_version", text(options.latestVersion)},
            {"ignore_offset", ignoreOffset},
            {"periods", {{"current", periodJson(billingPeriodOf(options.today, 0))},
                         {"previous", periodJson(billingPeriodOf(options.today, 1))}}},
            {"accounts", accountList},
            {"paths", {{"phone_login", text(c.phoneLogin)}, {"token_login", text(c.tokenLogin)},
                       {"trip_history", text(c.tripHistory)}, {"parcel_history", text(c.parcelHistory)},
                       {"food_history", text(c.foodHistory)}, {"trip_detail", text(c.tripDetail)},
                       {"food_detail", text(c.foodDetail)}, {"update", text(c.update)}}},
        });
    }
    return jsonReply({{"error", text(QStringLiteral("unknown control call %1 %2")
                                         .arg(methodName(request.method()), path))}},
                     404);
}

QString StandInService::ReceivedRequest::value(const QString &key) const
{
    for (const auto &[k, v] : form) {
        if (k == key)
            return v;
    }
    return {};
}

StandInService::Fault StandInService::Fault::latency(std::chrono::milliseconds delay)
{
    Fault fault;
    fault.delay = delay;
    return fault;
}

StandInService::Fault StandInService::Fault::ofKind(Kind kind)
{
    Fault fault;
    fault.kind = kind;
    return fault;
}

StandInService::Fault StandInService::Fault::serverError(bool withJson)
{
    return ofKind(withJson ? Kind::ServerErrorJson : Kind::ServerErrorText);
}

StandInService::Fault StandInService::Fault::notJson() { return ofKind(Kind::NotJson); }

StandInService::Fault StandInService::Fault::malformedUtf8() { return ofKind(Kind::MalformedUtf8); }

StandInService::Fault StandInService::Fault::noAnswer() { return ofKind(Kind::NoAnswer); }

StandInService::Fault StandInService::Fault::closeConnection() { return ofKind(Kind::CloseConnection); }

StandInService::Fault StandInService::Fault::errorCode(int code, const QString &message)
{
    Fault fault = ofKind(Kind::ErrorCode);
    fault.code = code;
    fault.message = message;
    return fault;
}

StandInService::Fault StandInService::Fault::raw(int status, const QByteArray &body,
                                                 const QByteArray &contentType)
{
    Fault fault = ofKind(Kind::Raw);
    fault.status = status;
    fault.body = body;
    fault.contentType = contentType;
    return fault;
}

StandInService::StandInService(StandInOptions options, QObject *parent)
    : QObject(parent), _d(std::make_unique<Private>(this, std::move(options)))
{
}

StandInService::~StandInService()
{
    // Before the state its handler works on goes.
    delete _d->server;
}

StandInAccount StandInService::demoAccount()
{
    return {QStringLiteral("0901234567"), QStringLiteral("123456"), QStringLiteral("246810"),
            QStringLiteral("10001"),      QStringLiteral("Nguyễn Văn An"),
            QStringLiteral("tv_demo_7f3c9a2e51d84b06")};
}

StandInAccount StandInService::directAccount()
{
    return {QStringLiteral("0912345678"), QStringLiteral("654321"), QString(),
            QStringLiteral("10002"),      QStringLiteral("Trần Thị Bình"),
            QStringLiteral("tv_direct_5b8d1e7a20c64f93")};
}

QList<StandInAccount> StandInService::accounts() { return {demoAccount(), directAccount()}; }

StandInService::Period StandInService::billingPeriod(const QDate &today, int monthsBack)
{
    const BillingPeriod period = billingPeriodOf(today, monthsBack);
    return {period.start, period.end};
}

quint16 StandInService::listen(quint16 port)
{
    if (_d->server)
        throw std::runtime_error("the stand-in service is already listening");
    auto *server = new StandInHttpServer(
        [d = _d.get()](const QHttpServerRequest &request, QTcpSocket *socket) {
            d->handle(request, socket);
        },
        this);
    const quint16 bound = server->listen(QHostAddress::LocalHost, port);
    if (bound == 0) {
        delete server;
        throw std::runtime_error(
            QStringLiteral("cannot listen on 127.0.0.1:%1").arg(port).toStdString());
    }
    _d->server = server;
    _d->port = bound;
    return bound;
}

quint16 StandInService::port() const { return _d->port; }

QUrl StandInService::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(_d->port));
}

const StandInOptions &StandInService::options() const { return _d->options; }

QList<StandInService::ReceivedRequest> StandInService::requests() const { return _d->requests; }

QList<StandInService::ReceivedRequest> StandInService::requests(const QString &path) const
{
    const QString wanted = _d->servicePath(path);
    QList<ReceivedRequest> matching;
    for (const ReceivedRequest &request : _d->requests) {
        if (request.path == wanted)
            matching.append(request);
    }
    return matching;
}

void StandInService::clearRequests() { _d->requests.clear(); }

void StandInService::injectFault(const QString &path, const Fault &fault, int count)
{
    if (count > 0)
        _d->faults[_d->servicePath(path)].append({fault, count});
}

void StandInService::clearFaults() { _d->faults.clear(); }

void StandInService::setIgnoreOffset(bool ignore) { _d->ignoreOffset = ignore; }

bool StandInService::ignoreOffset() const { return _d->ignoreOffset; }

void StandInService::revokeToken(const QString &token) { _d->revokedTokens.insert(token); }

void StandInService::reset()
{
    _d->requests.clear();
    _d->faults.clear();
    _d->ignoreOffset = false;
    _d->issuedTokens.clear();
    _d->revokedTokens.clear();
    // Broken off after the head, as a client would otherwise send the call again.
    const Reply unavailable = failure("code", 503, QStringLiteral("Dịch vụ tạm ngưng"), 503);
    for (const QPointer<QTcpSocket> &socket : std::as_const(_d->heldConnections)) {
        if (socket)
            Private::write(socket, unavailable, 0);
    }
    _d->heldConnections.clear();
}

StandInService::Expected StandInService::expected(QChar service, const QDateTime &periodStart,
                                                  const QDateTime &periodEnd,
                                                  const QString &userId) const
{
    Expected expected;
    const GeneratedHistory *history = _d->generator.history(userId, service);
    if (!history)
        return expected;
    const qint64 start = periodStart.toMSecsSinceEpoch();
    const qint64 end = periodEnd.toMSecsSinceEpoch();
    for (const GeneratedOrder &order : history->orders) {
        if (isCountedKind(order.kind) && order.createdMs > start && order.createdMs < end) {
            ++expected.count;
            expected.total += order.amount;
            expected.ids.append(order.id);
        }
    }
    return expected;
}
