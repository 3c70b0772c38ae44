#include "service_client.h"

#include "config_text.h"
#include "json.h"
#include "session.h"
#include "encoded_config.h"
#include "json_reader.h"
#include "json_fields.h"
#include "service_logging.h"
#include "base64_text.h"
#include "blank_text.h"

#include <QCoroNetworkReply>
#include <QDebug>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

namespace {

const std::array<qint64, 2> tokenCodes{101, 401};
const std::array<qint64, 6> acceptedCodes{140, 143, 407, 115, 416, 173};

// Values never written to the debug log or to standard output.
const std::array<std::string_view, 3> hiddenKeys{"pin", "login_otp", "access_token"};
const char *const hiddenValue = "<hidden>";

// "flag" when it holds a whole number, "code" otherwise, 0 without either.
qint64 answerCode(const Json &answer)
{
    return JsonFields::tryParseInt(answer, "flag").value_or(JsonFields::parseInt(answer, "code", 0));
}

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
    // Absent only before buildDeviceDescriptor has run.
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
void logRequest(const ServiceClient &client, const QUrl &url, const RequestParams &params)
{
    if (!lcClient().isDebugEnabled())
        return;
    qCDebug(lcClient).noquote() << QStringLiteral("Request :\n ") + url.toString();
    qCDebug(lcClient).noquote()
        << QStringLiteral("Param :\n ") +
               shortened(client.hideSecrets(jsonText(redacted(paramsJson(params)))));
}

void logAnswer(const ServiceClient &client, const Json &answer)
{
    if (!lcClient().isDebugEnabled())
        return;
    qCDebug(lcClient).noquote() << shortened(client.hideSecrets(jsonText(redacted(answer), 2)));
}

bool isRedirect(int status)
{
    return status >= 300 && status <= 399;
}

// An answer with an HTTP error status whose body cannot be read says more by its status.
ServiceError statusError(int status)
{
    return ServiceError(ServiceError::Kind::Rule,
                        QStringLiteral("Dịch vụ báo lỗi (HTTP %1)").arg(status));
}

QString tooLargeText()
{
    return QStringLiteral("Trả lời của dịch vụ lớn hơn %1 MiB").arg(JsonReader::defaultMaxBytes >> 20);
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
                                 ? QStringLiteral("Trả lời của dịch vụ không phải UTF-8 hợp lệ")
                             : error.kind() == ReadKind::TooLarge ? tooLargeText()
                             : error.kind() == ReadKind::TooDeep
                                 ? QStringLiteral("Trả lời của dịch vụ lồng sâu hơn %1 cấp")
                                       .arg(JsonReader::defaultMaxDepth)
                                 : QStringLiteral("Trả lời của dịch vụ không phải JSON");
        throw ServiceError(ServiceError::Kind::Decoding, text);
    }
    if (!answer.is_object())
        throw ServiceError(ServiceError::Kind::Decoding,
                           QStringLiteral("Trả lời của dịch vụ không phải một đối tượng JSON"));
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

ServiceClient::ServiceClient(const Session &config) : ServiceClient(config, Options()) {}

ServiceClient::ServiceClient(const Session &config, Options options)
    : _config(config), _options(std::move(options)), _network(new QNetworkAccessManager)
{
    // A redirect is never followed: it would carry the form, token included, to another address,
    // or turn the call into a GET whose empty answer reads as "no orders".
    _network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

ServiceClient::~ServiceClient()
{
    // A call still waiting ends now, failed, rather than stay suspended with its reply gone.
    _closing = true;
    for (QNetworkReply *reply : _network->findChildren<QNetworkReply *>())
        reply->abort();
}

struct BoundedBody::Inflater {
    z_stream stream{};
    bool ended = false;
    bool damaged = false;
    explicit Inflater(bool gzip)
    {
        // 15 + 16: the gzip wrapper; 15 alone: zlib's, which "deflate" means on the web.
        if (inflateInit2(&stream, gzip ? 15 + 16 : 15) != Z_OK)
            throw ServiceError(ServiceError::Kind::Decoding,
                               QStringLiteral("Không giải nén được trả lời của dịch vụ"));
    }
    ~Inflater() { inflateEnd(&stream); }
};

BoundedBody::BoundedBody(QNetworkReply *reply) : QObject(reply), _reply(reply)
{
    // Qt then reads no further ahead than this before the body is taken.
    reply->setReadBufferSize(256 * 1024);
    connect(reply, &QNetworkReply::metaDataChanged, this, &BoundedBody::checkHead);
    connect(reply, &QNetworkReply::readyRead, this, &BoundedBody::take);
}

BoundedBody::~BoundedBody() = default;

void BoundedBody::prepare(QNetworkRequest &request)
{
    // Asked for by name, Qt leaves the body encoded: it is decoded here, a piece at a time, as
    // Qt's own decoding would run ahead of the reader and fail a bomb by another name.
    request.setRawHeader("Accept-Encoding", "gzip, deflate");
}

QByteArray BoundedBody::finish()
{
    take();
    // A body cut short fails as the transport's; one that arrived whole has to decode.
    if (_inflater && !_inflater->ended && !_tooLarge && _reply->error() == QNetworkReply::NoError)
        throw ServiceError(ServiceError::Kind::Decoding,
                           QStringLiteral("Không giải nén được trả lời của dịch vụ"));
    return std::exchange(_body, {});
}

void BoundedBody::checkHead()
{
    const QVariant length = _reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > maxBytes) {
        cutOff();
        return;
    }
    const QByteArray encoding = _reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (!_inflater && (encoding == "gzip" || encoding == "x-gzip" || encoding == "deflate"))
        _inflater = std::make_unique<Inflater>(encoding != "deflate");
}

void BoundedBody::take()
{
    if (_tooLarge)
        return;
    if (!_inflater) {
        _body += _reply->read(std::min(_reply->bytesAvailable(), maxBytes + 1 - _body.size()));
        if (_body.size() > maxBytes)
            cutOff();
        return;
    }
    while (!_tooLarge && !_inflater->ended && !_inflater->damaged && _reply->bytesAvailable() > 0) {
        const QByteArray input = _reply->read(64 * 1024);
        z_stream &stream = _inflater->stream;
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
        stream.avail_in = uInt(input.size());
        // Out in pieces, so that a bomb's output is never more than one piece past the limit.
        while (stream.avail_in > 0 || stream.avail_out == 0) {
            char piece[64 * 1024];
            stream.next_out = reinterpret_cast<Bytef *>(piece);
            stream.avail_out = sizeof piece;
            const int result = inflate(&stream, Z_NO_FLUSH);
            _body.append(piece, qsizetype(sizeof piece - stream.avail_out));
            if (_body.size() > maxBytes) {
                cutOff();
                return;
            }
            if (result == Z_STREAM_END) {
                _inflater->ended = true;
                break;
            }
            if (result != Z_OK && result != Z_BUF_ERROR) {
                _inflater->damaged = true; // finish() says so
                break;
            }
            if (result == Z_BUF_ERROR && stream.avail_in == 0)
                break;
        }
    }
}

void BoundedBody::cutOff()
{
    _tooLarge = true;
    _body = QByteArray();
    _reply->abort();
}

QCoro::Task<bool> finishWithin(QNetworkReply *reply, std::chrono::milliseconds deadline)
{
    bool pastDeadline = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, reply, [&pastDeadline, reply] {
        pastDeadline = true;
        reply->abort();
    });
    timer.start(deadline);
    co_await reply;
    co_return pastDeadline;
}

void ServiceClient::_rememberSecret(const QString &value)
{
    if (value.trimmed().isEmpty() || _secrets.contains(value))
        return;
    _secrets.append(value);
    // Longest first, so that a secret holding another is hidden whole.
    std::sort(_secrets.begin(), _secrets.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
    QStringList alternatives;
    for (const QString &secret : std::as_const(_secrets))
        alternatives.append(QRegularExpression::escape(secret));
    // A whole value only: a PIN's digits inside a phone number are not the PIN.
    _secretPattern = std::make_unique<QRegularExpression>(
        QStringLiteral("(?<![\\p{L}\\p{N}_])(?:") + alternatives.join(u'|') +
        QStringLiteral(")(?![\\p{L}\\p{N}_])"));
}

void ServiceClient::_rememberSecrets(const RequestParams &params)
{
    for (const std::string_view key : hiddenKeys)
        _rememberSecret(params.value(QString::fromLatin1(key.data(), qsizetype(key.size()))));
}

void ServiceClient::_rememberSecrets(const Json &answer)
{
    if (answer.is_array()) {
        for (const Json &element : answer)
            _rememberSecrets(element);
        return;
    }
    if (!answer.is_object())
        return;
    for (const auto &[key, value] : answer.items()) {
        if (key == "access_token" && value.is_string())
            _rememberSecret(QString::fromStdString(value.get<std::string>()));
        else
            _rememberSecrets(value);
    }
}

QString ServiceClient::hideSecrets(QString text) const
{
    if (_secretPattern)
        text.replace(*_secretPattern, QString::fromLatin1(hiddenValue));
    return text;
}

void ServiceClient::initDomain(const QString &flavorName)
{
    _flavor = flavorName;
    const char *address = flavorName == u"qa"     ? EncodedConfig::baseUrlQa
                          : flavorName == u"prod" ? EncodedConfig::baseUrlProd
                          : flavorName == u"stg"  ? EncodedConfig::baseUrlStg
                                                  : nullptr;
    if (address)
        _domain = _options.baseAddress.value_or(configText(address));
}

void ServiceClient::addEnvelope(RequestParams &params) const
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

QCoro::Task<Json> ServiceClient::request(RequestParams params, QString path)
{
    qCDebug(lcClient).noquote() << QString(60, u'=');
    if (!_domain)
        throw ServiceError(ServiceError::Kind::Configuration,
                           QStringLiteral("Chưa chọn môi trường dịch vụ"));

    addEnvelope(params);
    _rememberSecrets(params);
    const QUrl url(*_domain + path);
    if (!url.isValid())
        throw ServiceError(ServiceError::Kind::Configuration,
                           QStringLiteral("Địa chỉ dịch vụ không hợp lệ: ") + url.errorString());
    logRequest(*this, url, params);

    try {
        QNetworkRequest request(url);
        BoundedBody::prepare(request);
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QStringLiteral("application/x-www-form-urlencoded; charset=utf-8"));
        request.setTransferTimeout(static_cast<int>(_options.transferTimeout.count()));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);

        // The coroutine resumes inside the reply's finished signal, where it may not be deleted
        // at once. An aborted reply takes its connection down with it, so the next call does not
        // read what was left of this answer.
        const std::unique_ptr<QNetworkReply, LaterDeleter> reply(
            _network->post(request, formBody(params)));
        auto *body = new BoundedBody(reply.get());
        const bool pastDeadline = co_await finishWithin(reply.get(), _options.deadline);
        if (_closing)
            throw ServiceError(ServiceError::Kind::Transport,
                               QStringLiteral("Chương trình đang đóng, cuộc gọi đã dừng"));
        if (pastDeadline)
            throw ServiceError(ServiceError::Kind::Timeout,
                               QStringLiteral("Dịch vụ trả lời quá chậm, đã ngừng chờ sau %1 giây")
                                   .arg(double(_options.deadline.count()) / 1000.0));
        const QByteArray bytes = body->finish();
        if (body->tooLarge()) {
            qCWarning(lcClient).noquote() << path << QStringLiteral("answer cut off at the limit");
            throw ServiceError(ServiceError::Kind::Decoding, tooLargeText());
        }
        if (reply->error() == QNetworkReply::OperationCanceledError ||
            reply->error() == QNetworkReply::TimeoutError) {
            qCWarning(lcClient).noquote() << path << reply->errorString();
            throw ServiceError(ServiceError::Kind::Timeout,
                               QStringLiteral("Dịch vụ không trả lời kịp (sau %1 giây im lặng)")
                                   .arg(double(_options.transferTimeout.count()) / 1000.0));
        }
        if (!isAnswerFromServer(*reply)) {
            // Qt's own words go to the log; the user reads what happened in theirs.
            qCWarning(lcClient).noquote() << path << hideSecrets(reply->errorString());
            throw ServiceError(ServiceError::Kind::Transport,
                               QStringLiteral("Không kết nối được dịch vụ"));
        }

        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        qCDebug(lcClient).noquote()
            << QStringLiteral("=> Response CODE:\n ") + QString::number(status);
        if (isRedirect(status)) {
            qCWarning(lcClient).noquote()
                << path << QStringLiteral("answered with a redirect, HTTP") << status;
            throw ServiceError(ServiceError::Kind::Redirected, redirectedText);
        }

        Json answer;
        try {
            answer = decodeAnswer(bytes);
        } catch (const ServiceError &) {
            if (status >= 400)
                throw statusError(status);
            throw;
        }
        _rememberSecrets(answer);
        logAnswer(*this, answer);

        if (auto error = _parseError(path, answer))
            throw ServiceError(_refusesToken(answer) ? ServiceError::Kind::TokenRefused
                                                     : ServiceError::Kind::Rule,
                               hideSecrets(*error));
        co_return answer;
    } catch (const ServiceError &error) {
        qCWarning(lcClient).noquote()
            << QStringLiteral("ServiceClient.request %1: %2").arg(path, error.text());
        throw;
    }
}

bool ServiceClient::_refusesToken(const Json &answer)
{
    return holds(tokenCodes, answerCode(answer));
}

std::optional<QString> ServiceClient::_parseError(const QString &path, const Json &answer)
{
    Q_UNUSED(path);
    const qint64 code = answerCode(answer);
    if (holds(tokenCodes, code))
        return QStringLiteral("Access token không hợp lệ");
    if (holds(acceptedCodes, code))
        return std::nullopt;

    QString message = JsonFields::parseString(answer, "message");
    if (isEmpty(message))
        message = JsonFields::parseString(answer, "error");
    if (isEmpty(message))
        message = JsonFields::parseString(answer, "msg");
    if (!isEmpty(message))
        return message;
    // This text reaches the screen, the shared report and standard output: never a secret.
    return jsonText(redacted(answer));
}
