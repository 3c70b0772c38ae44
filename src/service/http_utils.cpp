#include "http_utils.h"

#include "config_text.h"
#include "current_config.h"
#include "encoded_config.h"
#include "json_reader.h"
#include "map_parser.h"
#include "service_logging.h"
#include "string_ext.h"

#include <QCoroNetworkReply>
#include <QDebug>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTextStream>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <array>
#include <memory>

namespace {

const std::array<qint64, 2> tokenCodes{101, 401};
const std::array<qint64, 6> acceptedCodes{140, 143, 407, 115, 416, 173};

// Values never written to the debug log or to standard output.
const std::array<std::string_view, 3> hiddenKeys{"pin", "login_otp", "access_token"};
const char *const hiddenValue = "<hidden>";

template <std::size_t N> bool holds(const std::array<qint64, N> &set, qint64 code)
{
    return std::find(set.begin(), set.end(), code) != set.end();
}

// Form encoding as browsers and the service expect it; QUrlQuery keeps more characters as they
// are, so it does not give the same bytes.
void appendFormEncoded(QByteArray &out, const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    for (const char c : text.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            (byte >= '0' && byte <= '9') ||
            std::string_view("-_.!~*'()").find(c) != std::string_view::npos) {
            out += c;
        } else if (byte == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
}

QByteArray formBody(const RequestParams &params)
{
    QByteArray body;
    for (const auto &[key, value] : params.pairs()) {
        if (!body.isEmpty())
            body += '&';
        appendFormEncoded(body, key);
        body += '=';
        appendFormEncoded(body, value);
    }
    return body;
}

Json redacted(const Json &value)
{
    if (value.is_array()) {
        Json copy = Json::array();
        for (const Json &element : value)
            copy.push_back(redacted(element));
        return copy;
    }
    if (!value.is_object())
        return value;
    Json copy = Json::object();
    for (const auto &[key, element] : value.items()) {
        const bool hidden =
            std::find(hiddenKeys.begin(), hiddenKeys.end(), key) != hiddenKeys.end();
        copy[key] = hidden ? Json(hiddenValue) : redacted(element);
    }
    return copy;
}

QString jsonText(const Json &value, int indent = -1)
{
    return QString::fromStdString(value.dump(indent, ' ', false, Json::error_handler_t::replace));
}

Json paramsJson(const RequestParams &params)
{
    Json object = Json::object();
    for (const auto &[key, value] : params.pairs())
        object[key.toStdString()] = value.toStdString();
    return object;
}

QString numberText(const std::optional<double> &value)
{
    // Absent only before initParam has run.
    return value ? QString::number(*value, 'g', QLocale::FloatingPointShortest)
                 : QStringLiteral("");
}

bool isAnswerFromServer(const QNetworkReply &reply)
{
    // Any HTTP status comes with a body that the error rule reads, whatever class of error Qt
    // files it under (400 is a protocol error, 407 a proxy error to Qt). Only failures below HTTP
    // (connection, TLS, a body cut short, cancel) leave no answer to read.
    constexpr int firstHttpLevelError = QNetworkReply::ProxyConnectionRefusedError;
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() &&
           (reply.error() == QNetworkReply::NoError || reply.error() >= firstHttpLevelError);
}

// The debug log keeps a line readable and bounded whatever the service sends.
QString shortened(const QString &text)
{
    constexpr qsizetype limit = 4000;
    if (text.size() <= limit)
        return text;
    return text.left(limit) + QStringLiteral("… (%1 more characters)").arg(text.size() - limit);
}

// The request log's dumps: each is built only when its lines are written, as a run makes hundreds
// of calls and the log is usually off.
void logRequest(const QUrl &url, const RequestParams &params)
{
    if (!lcClient().isDebugEnabled())
        return;
    qCDebug(lcClient).noquote() << QStringLiteral("Request :\n ") + url.toString();
    qCDebug(lcClient).noquote() << QStringLiteral("Param :\n ") +
                                       shortened(jsonText(redacted(paramsJson(params))));
}

void logAnswer(const Json &answer)
{
    if (!lcClient().isDebugEnabled())
        return;
    qCDebug(lcClient).noquote() << shortened(jsonText(redacted(answer), 2));
}

// The secrets this call sent, which a failure text must not repeat even when the service echoes
// them inside its message.
QString withoutSentSecrets(QString text, const RequestParams &params)
{
    for (const std::string_view key : hiddenKeys) {
        const QString value = params.value(QString::fromLatin1(key.data(), qsizetype(key.size())));
        if (!value.trimmed().isEmpty())
            text.replace(value, QString::fromLatin1(hiddenValue));
    }
    return text;
}

} // namespace

Json decodeAnswer(QByteArrayView body)
{
    Json answer;
    try {
        answer = JsonReader::parse(body);
    } catch (const JsonReader::Error &error) {
        using ReadKind = JsonReader::Error::Kind;
        const QString text = error.kind() == ReadKind::NotUtf8
                                 ? QStringLiteral("The answer is not valid UTF-8")
                             : error.kind() == ReadKind::TooLarge
                                 ? QStringLiteral("The answer is larger than %1 MiB")
                                       .arg(JsonReader::defaultMaxBytes >> 20)
                             : error.kind() == ReadKind::TooDeep
                                 ? QStringLiteral("The answer is nested deeper than %1 levels")
                                       .arg(JsonReader::defaultMaxDepth)
                                 : QStringLiteral("The answer is not JSON");
        throw ServiceError(ServiceError::Kind::Decoding, text);
    }
    if (!answer.is_object())
        throw ServiceError(ServiceError::Kind::Decoding,
                           QStringLiteral("The answer is not a JSON object"));
    return answer;
}

RequestParams::RequestParams(std::initializer_list<QPair<QString, QString>> pairs)
{
    for (const auto &[key, value] : pairs)
        insert(key, value);
}

void RequestParams::insert(const QString &key, const QString &value)
{
    for (auto &pair : _pairs) {
        if (pair.first == key) {
            pair.second = value;
            return;
        }
    }
    _pairs.append({key, value});
}

bool RequestParams::contains(const QString &key) const
{
    return std::any_of(_pairs.begin(), _pairs.end(),
                       [&key](const auto &pair) { return pair.first == key; });
}

QString RequestParams::value(const QString &key) const
{
    for (const auto &pair : _pairs) {
        if (pair.first == key)
            return pair.second;
    }
    return {};
}

ServiceError::ServiceError(Kind kind, const QString &text)
    : std::runtime_error(text.toStdString()), _kind(kind), _text(text)
{
}

QString errorText(const std::exception &error)
{
    if (const auto *serviceError = dynamic_cast<const ServiceError *>(&error))
        return serviceError->text();
    return QString::fromUtf8(error.what());
}

HttpUtils::HttpUtils(const CurrentConfig &config) : HttpUtils(config, Options()) {}

HttpUtils::HttpUtils(const CurrentConfig &config, Options options)
    : _config(config), _options(std::move(options)), _network(new QNetworkAccessManager)
{
}

HttpUtils::~HttpUtils() = default;

void HttpUtils::initDomain(const QString &flavorName)
{
    _flavor = flavorName;
    const char *address = flavorName == u"qa"     ? EncodedConfig::baseUrlQa
                          : flavorName == u"prod" ? EncodedConfig::baseUrlProd
                          : flavorName == u"stg"  ? EncodedConfig::baseUrlStg
                                                  : nullptr;
    if (address)
        _domain = _options.baseAddress.value_or(configText(address));
}

void HttpUtils::addEnvelope(RequestParams &params) const
{
    const QString build = QString::number(buildNumber);
    params.insert(QStringLiteral("country"), QStringLiteral(""));
    params.insert(QStringLiteral("country_code"), QStringLiteral("+84"));
    params.insert(QStringLiteral("longitude"), numberText(longitude));
    params.insert(QStringLiteral("latitude"), numberText(latitude));
    params.insert(QStringLiteral("locale"), QStringLiteral("vi"));
    params.insert(QStringLiteral("app_version"), QStringLiteral("36") + build);
    params.insert(QStringLiteral("version"), QStringLiteral("3.6.") + build);
    params.insert(QStringLiteral("device_name"), deviceName);
    params.insert(QStringLiteral("device_id"), deviceId);
    params.insert(QStringLiteral("device_token"), deviceToken);
    params.insert(QStringLiteral("device_type"), QStringLiteral("0"));
    params.insert(QStringLiteral("ip"), ip);
    params.insert(QStringLiteral("mac_address"), macAddress);
    params.insert(QStringLiteral("unique_device_id"), deviceId);
    params.insert(configText(EncodedConfig::envelopeField1Name),
                  configText(EncodedConfig::envelopeField1Value));
    params.insert(QStringLiteral("client_id"), configText(EncodedConfig::clientId));
    params.insert(configText(EncodedConfig::envelopeField2Name),
                  configText(EncodedConfig::envelopeField2Value));

    const auto &user = _config.userInfo();
    if (user && !params.contains(QStringLiteral("access_token")))
        params.insert(QStringLiteral("access_token"), user->accessToken.value_or(QString()));
}

QCoro::Task<Json> HttpUtils::request(RequestParams &params, const QString &path)
{
    qCDebug(lcClient).noquote() << QString(60, u'=');
    if (!_domain)
        throw ServiceError(ServiceError::Kind::Configuration,
                           QStringLiteral("No service environment is selected"));

    addEnvelope(params);
    const QUrl url(*_domain + path);
    if (!url.isValid())
        throw ServiceError(ServiceError::Kind::Configuration,
                           QStringLiteral("Invalid service address: ") + url.errorString());
    logRequest(url, params);

    try {
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QStringLiteral("application/x-www-form-urlencoded; charset=utf-8"));
        request.setTransferTimeout(static_cast<int>(_options.transferTimeout.count()));

        // The coroutine resumes inside the reply's finished signal, where it may not be deleted
        // at once. An aborted reply takes its connection down with it, so the next call does not
        // read what was left of this answer.
        const std::unique_ptr<QNetworkReply, LaterDeleter> reply(
            _network->post(request, formBody(params)));
        // The transfer timeout only notices silence; a byte now and then would hold the call
        // open for ever.
        bool pastDeadline = false;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, reply.get(), [&pastDeadline, &reply] {
            pastDeadline = true;
            reply->abort();
        });
        deadline.start(_options.deadline);
        co_await reply.get();
        deadline.stop();

        if (pastDeadline)
            throw ServiceError(ServiceError::Kind::Timeout,
                               QStringLiteral("The service did not finish answering within %1 s")
                                   .arg(double(_options.deadline.count()) / 1000.0));
        if (reply->error() == QNetworkReply::OperationCanceledError ||
            reply->error() == QNetworkReply::TimeoutError)
            throw ServiceError(ServiceError::Kind::Timeout,
                               QStringLiteral("The service did not answer within %1 ms")
                                   .arg(_options.transferTimeout.count()));
        if (!isAnswerFromServer(*reply))
            throw ServiceError(ServiceError::Kind::Transport, reply->errorString());

        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        qCDebug(lcClient).noquote()
            << QStringLiteral("=> Response CODE:\n ") + QString::number(status);

        Json answer = decodeAnswer(reply->readAll());
        logAnswer(answer);

        if (auto error = _parseError(path, answer))
            throw ServiceError(ServiceError::Kind::Rule, withoutSentSecrets(*error, params));
        co_return answer;
    } catch (const ServiceError &error) {
        QTextStream out(stdout);
        out << error.text() << Qt::endl
            << QStringLiteral("  in HttpUtils.request ") << path << Qt::endl;
        throw;
    }
}

std::optional<QString> HttpUtils::_parseError(const QString &path, const Json &answer)
{
    Q_UNUSED(path);
    const qint64 code =
        MapParser::tryParseInt(answer, "flag").value_or(MapParser::parseInt(answer, "code", 0));
    if (holds(tokenCodes, code))
        return QStringLiteral("invalid access token");
    if (holds(acceptedCodes, code))
        return std::nullopt;

    QString message = MapParser::parseString(answer, "message");
    if (isEmpty(message))
        message = MapParser::parseString(answer, "error");
    if (isEmpty(message))
        message = MapParser::parseString(answer, "msg");
    if (!isEmpty(message))
        return message;
    // This text reaches the screen, the shared report and standard output: never a secret.
    return jsonText(redacted(answer));
}
