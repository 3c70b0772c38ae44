/*
 * Talks to the order service through ServiceClient: phone-code and token logins, history pages per
 * service kind, and a per-order verdict on whether the corporate payment code paid for it. Verdict
 * answers are kept in the PreferencesStore cache keyed by engagement id, and an answer is only
 * cached or reused after _answersTheCheck shows it holds every field decide() reads. The update
 * document is fetched apart from ServiceClient, with a network manager of its own and a bounded
 * body. Failures reach callers as ServiceError with a Kind, while decide() can also throw
 * RecordError.
 */
#include "api_service.h"

#include "config_text.h"
#include "json.h"
#include "session.h"
#include "encoded_config.h"
#include "service_client.h"
#include "json_reader.h"
#include "json_fields.h"
#include "preferences_store.h"
#include "service_kind.h"
#include "service_logging.h"
#include "base64_text.h"
#include "blank_text.h"

#include <QCoroNetworkReply>
#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>

#include <algorithm>
#include <memory>

namespace {

using Kind = ServiceError::Kind;

// Logs at warning level under lcClient as "ApiService.<where>: <text>"; in this file only
// getUpdateInfo uses it.
void logFailure(const QString &where, const QString &text)
{
    qCWarning(lcClient).noquote() << QStringLiteral("ApiService.%1: %2").arg(where, text);
}

// "user_data" of a login answer; `missingText` when it is absent or null.
UserRecord readUser(const Json &answer, const QString &missingText)
{
    const auto it = answer.find("user_data");
    // An absent or null user is a refusal by the service (Rule, with the caller's text), but a
    // value of the wrong type or one fromJson rejects is a Decoding failure.
    if (it == answer.end() || it->is_null())
        throw ServiceError(Kind::Rule, missingText);
    if (!it->is_object())
        throw ServiceError(Kind::Decoding, QStringLiteral("\"user_data\" is not an object"));
    try {
        return UserRecord::fromJson(*it);
    } catch (const std::exception &error) {
        throw ServiceError(Kind::Decoding, errorText(error));
    }
}

} // namespace

ApiService::ApiService(ServiceClient &http, PreferencesStore &store, const Session &config,
                       Options options)
    : _http(http), _store(store), _config(config), _options(std::move(options))
{
}

QString ApiService::signedInUserId() const
{
    // Group and gift orders are decided by who the user is: decided for nobody, or for another
    // account, every one of them would silently drop out of the total.
    const auto &user = _config.userInfo();
    // Throws Configuration when there is no user or its id is not known, so no verdict is made
    // against an empty id.
    if (!user || !UserRecord::hasKnownId(*user))
        throw ServiceError(Kind::Configuration,
                           QStringLiteral("Chưa biết tài khoản của phiên này, không xét được "
                                          "đơn nhóm và đơn quà tặng"));
    return user->userId;
}

QString ApiService::corpPaymentCode() const
{
    // The corporate code depends on the client's flavor, so one answer can decide differently
    // under another flavor.
    return corpPaymentCodeFor(_http.flavor());
}

// Drops the first '0' and adds "+84"; example: "0912345678" becomes "+84912345678", and an empty
// phone becomes just "+84".
QString ApiService::phoneForm(const QString &phone)
{
    QString number = phone;
    const qsizetype zero = number.indexOf(u'0');
    if (zero >= 0)
        number.remove(zero, 1);
    return QStringLiteral("+84") + number;
}

QString ApiService::corpPaymentCodeFor(const QString &flavor)
{
    // Only the flavors "qa" and "stg" get "13"; every other flavor, an empty one included, gets
    // "25".
    return flavor == u"qa" || flavor == u"stg" ? QStringLiteral("13") : QStringLiteral("25");
}

// Both logins share phoneLogin and differ only in the field the code is sent under ("pin" or
// "login_otp").
QCoro::Task<UserRecord> ApiService::verifyPin(QString phone, QString pin)
{
    co_return co_await phoneLogin(std::move(phone), QStringLiteral("pin"), std::move(pin));
}

QCoro::Task<UserRecord> ApiService::verifyOtp(QString otp, QString phone)
{
    co_return co_await phoneLogin(std::move(phone), QStringLiteral("login_otp"), std::move(otp));
}

// Only a null phone is refused here, so an empty but non-null one is still sent. A ServiceError
// from the request passes through as it is, and any other exception becomes Decoding.
QCoro::Task<UserRecord> ApiService::phoneLogin(QString phone, QString codeKey, QString code)
{
    if (phone.isNull())
        throw ServiceError(Kind::Configuration, QStringLiteral("Vui lòng nhập số điện thoại"));
    Json answer;
    try {
        RequestParams params{{QStringLiteral("phone_no"), phoneForm(phone)},
                             {codeKey, code},
                             {QStringLiteral("login_type"), QStringLiteral("0")},
                             {QStringLiteral("access_token"), QString()}};
        answer = co_await _http.request(params, configText(EncodedConfig::pathPhoneLogin));
    } catch (const ServiceError &) {
        throw;
    } catch (const std::exception &error) {
        throw ServiceError(Kind::Decoding, errorText(error));
    }
    co_return readUser(answer, QStringLiteral("Bị khóa OTP sms, đợi 1 tiếng sau thử lại"));
}

// Unlike phoneLogin, this does not wrap the request's exceptions, so non-ServiceError exceptions
// reach the caller unchanged.
QCoro::Task<UserRecord> ApiService::loginByToken(QString token)
{
    if (token.isNull())
        throw ServiceError(Kind::Configuration, QStringLiteral("Vui lòng nhập token"));
    RequestParams params{{QStringLiteral("access_token"), token},
                         {configText(EncodedConfig::tokenLoginField1Name), QStringLiteral("1")},
                         {configText(EncodedConfig::tokenLoginField2Name), QStringLiteral("0")}};
    const Json answer = co_await _http.request(params, configText(EncodedConfig::pathTokenLogin));
    co_return readUser(answer, QStringLiteral("Không lấy được thông tin user"));
}

// The page number goes under "page" or "start_from", as the kind's paging says. One unreadable
// element fails the whole page: its RecordError text is logged, and the caller gets a generic
// Decoding error naming the list key.
QCoro::Task<QList<OrderRecord>> ApiService::fetchHistoryPage(QString service, qint64 page)
{
    const ServiceKind *kind = serviceKind(service);
    if (!kind)
        throw ServiceError(Kind::Configuration, QStringLiteral("Mã dịch vụ không hợp lệ: ") + service);
    RequestParams params;
    params.insert(kind->paging == ServiceKind::Paging::PageNumber ? QStringLiteral("page")
                                                                  : QStringLiteral("start_from"),
                  QString::number(page));

    const Json answer = co_await _http.request(params, configText(kind->historyPath));
    const auto list = answer.find(kind->listKey);
    if (list == answer.end() || !list->is_array())
        throw ServiceError(Kind::Decoding,
                           QStringLiteral("Trả lời của dịch vụ thiếu danh sách \"%1\"")
                               .arg(QLatin1StringView(kind->listKey)));
    QList<OrderRecord> records;
    records.reserve(qsizetype(list->size()));
    const auto unreadable = [kind] {
        return ServiceError(Kind::Decoding,
                            QStringLiteral("Một đơn trong danh sách \"%1\" không đọc được")
                                .arg(QLatin1StringView(kind->listKey)));
    };
    for (const Json &element : *list) {
        if (!element.is_object())
            throw unreadable();
        try {
            records.append(kind->read(element));
        } catch (const RecordError &error) {
            qCWarning(lcClient).noquote() << QString::fromUtf8(error.what());
            throw unreadable();
        }
    }
    co_return records;
}

// Only a Corporate verdict is true; NotCompleted, OthersGroupOrder and GiftFromOther all count as
// not paid by the corporate code.
QCoro::Task<bool> ApiService::isPaidByCorporate(QString engagementId, QString service)
{
    co_return co_await paymentOf(std::move(engagementId), std::move(service)) ==
        PaymentVerdict::Corporate;
}

// An unknown service code is Personal with no request made. Otherwise a usable cached answer is
// reused, or a fresh one is fetched, checked, cached and then decided. decide() may still throw
// RecordError, or Configuration when the user is unknown.
QCoro::Task<PaymentVerdict> ApiService::paymentOf(QString engagementId, QString service)
{
    const ServiceKind *kind = serviceKind(service);
    if (!kind)
        co_return PaymentVerdict::Personal;

    std::optional<Json> answer = _cachedAnswer(*kind, engagementId);
    if (!answer) {
        RequestParams params;
        QString path;
        // Each decision kind asks a different place: trips by engagement_id at the trip detail
        // path, parcels by order_id at the kind's own history path, and food by order_id at the
        // food detail path.
        switch (kind->decision) {
        case ServiceKind::Decision::TripDetail:
            params.insert(QStringLiteral("engagement_id"), engagementId);
            params.insert(configText(EncodedConfig::checkField1Name), QStringLiteral("0"));
            params.insert(configText(EncodedConfig::checkField2Name), QStringLiteral("1"));
            path = configText(EncodedConfig::pathTripDetail);
            break;
        case ServiceKind::Decision::ParcelRecord:
            params.insert(QStringLiteral("order_id"), engagementId);
            params.insert(configText(EncodedConfig::checkField2Name), QStringLiteral("1"));
            path = configText(kind->historyPath);
            break;
        case ServiceKind::Decision::FoodDetail:
            params.insert(QStringLiteral("order_id"), engagementId);
            path = configText(EncodedConfig::pathFoodDetail);
            break;
        }
        // A failed call fails the check: an order that cannot be asked about must not drop out
        // of the total as if it were unpaid.
        Json fetched = co_await _http.request(params, path);
        if (!_answersTheCheck(*kind, fetched)) {
            // Kept, it would decide "not paid" in every later run.
            throw ServiceError(Kind::Decoding,
                               QStringLiteral("Trả lời về đơn %1 thiếu thông tin thanh toán")
                                   .arg(engagementId));
        }
        try {
            // The stored text is the whole answer's dump, which _cachedAnswer parses back and
            // checks again before reusing it.
            _store.setCachedAnswer(engagementId, QString::fromStdString(fetched.dump()));
        } catch (const PreferencesError &error) {
            // Only the cache is lost: the answer in hand still decides.
            qCWarning(lcClient).noquote()
                << QStringLiteral("The answer about order %1 could not be cached: %2")
                       .arg(engagementId, QString::fromUtf8(error.what()));
        }
        answer = std::move(fetched);
    }
    co_return decide(service, *answer);
}

// Reads the count as a number first; if the store cannot give one, a hand-written text such as " 3
// " gives 3. Text that is not a whole number logs a warning and gives maxCheckConcurrency. When
// nothing is stored at all, the result is maxCheckConcurrency with no warning.
int ApiService::checkConcurrency() const
{
    std::optional<qint64> stored;
    try {
        stored = _store.getInt(checkConcurrencyKey);
    } catch (const PreferencesError &) {
        // Written by hand as a text; anything but a whole number is ignored.
        try {
            bool whole = false;
            const qint64 number = _store.getString(checkConcurrencyKey)
                                      .value_or(QString())
                                      .trimmed()
                                      .toLongLong(&whole);
            if (whole)
                stored = number;
        } catch (const PreferencesError &) {
        }
        if (!stored)
            qCWarning(lcClient).noquote()
                << QStringLiteral("\"%1\" is not a whole number; %2 payment checks at once")
                       .arg(checkConcurrencyKey)
                       .arg(maxCheckConcurrency);
    }
    // Example: 0 becomes 1, and any value above maxCheckConcurrency becomes maxCheckConcurrency.
    return stored ? int(std::clamp<qint64>(*stored, 1, maxCheckConcurrency)) : maxCheckConcurrency;
}

std::optional<Json> ApiService::_cachedAnswer(const ServiceKind &kind, const QString &engagementId)
{
    std::optional<QString> stored;
    try {
        stored = _store.getCachedAnswer(engagementId);
    } catch (const PreferencesError &error) {
        // The cache is only a cache: ask the service instead.
        qCWarning(lcClient).noquote() << QString::fromUtf8(error.what());
        return std::nullopt;
    }
    // An empty stored text counts as no entry, so the service is asked.
    if (!stored || isEmpty(*stored))
        return std::nullopt;
    qCDebug(lcClient).noquote() << QString(38, u'=');
    qCDebug(lcClient).noquote() << QStringLiteral("<<< LOAD from cache , engaID = ") + engagementId +
                                       QStringLiteral(" >>>");
    // The cached text is logged only after hideSecrets has passed over it.
    qCDebug(lcClient).noquote() << _http.hideSecrets(*stored);
    try {
        Json cached = JsonReader::parse(stored->toUtf8());
        // A damaged entry, or one an earlier version kept without the payment details, would
        // decide this order wrongly in every later run: it counts as none.
        if (cached.is_object() && _answersTheCheck(kind, cached))
            return cached;
    } catch (const JsonReader::Error &) {
    }
    qCDebug(lcClient).noquote() << QStringLiteral("<<< unusable entry, fetching again >>>");
    return std::nullopt;
}

// Demands exactly the fields decide() reads for this kind, so an answer cached after passing never
// decides by a missing field. Parcels need nothing, because decide() never reads their answer.
bool ApiService::_answersTheCheck(const ServiceKind &kind, const Json &answer)
{
    const auto present = [](const Json &object, const std::string &key) {
        const auto found = object.find(key);
        return found != object.end() && !found->is_null();
    };
    switch (kind.decision) {
    case ServiceKind::Decision::TripDetail:
        return present(answer, configText(EncodedConfig::tripPaymentField).toStdString());
    case ServiceKind::Decision::ParcelRecord:
        return true;
    case ServiceKind::Decision::FoodDetail:
        break;
    }
    const auto data = answer.find("data");
    if (data == answer.end() || !data->is_object())
        return false;
    for (const char *key : {"payment_mode", "status", "delivery_status"}) {
        if (!present(*data, key))
            return false;
    }
    // The group members' list sits beside "data" at the top level of the answer, not inside it,
    // and is needed only when the group flag is "1".
    if (JsonFields::parseString(*data, configText(EncodedConfig::foodGroupFlag).toStdString()) ==
        u"1") {
        const auto members = answer.find(configText(EncodedConfig::foodGroupMembers).toStdString());
        if (members == answer.end() || !members->is_array())
            return false;
    }
    // A gift needs the giver's "user_id" in data to tell whether the signed-in user gave it.
    if (JsonFields::parseString(*data, "is_gift") == u"1" && !present(*data, "user_id"))
        return false;
    return true;
}

PaymentVerdict ApiService::decide(const QString &service, const Json &answer) const
{
    const ServiceKind *kind = serviceKind(service);
    // Parcels are always Personal, whatever their answer holds.
    if (!kind || kind->decision == ServiceKind::Decision::ParcelRecord)
        return PaymentVerdict::Personal;
    const QString corpCode = corpPaymentCode();
    // Trips compare one configured field of the answer with the corporate code; a missing field
    // reads as not equal.
    if (kind->decision == ServiceKind::Decision::TripDetail)
        return JsonFields::parseString(answer,
                                       configText(EncodedConfig::tripPaymentField).toStdString()) ==
                       corpCode
                   ? PaymentVerdict::Corporate
                   : PaymentVerdict::Personal;

    const auto dataIt = answer.find("data");
    if (dataIt == answer.end() || !dataIt->is_object())
        throw RecordError("\"data\" is missing or not an object");
    const Json &data = *dataIt;

    const bool group = JsonFields::parseString(
                           data, configText(EncodedConfig::foodGroupFlag).toStdString()) == u"1";
    bool ownOrder = false;
    bool gift = false;
    // A group order has priority over the gift flag, which is only read when the order is not a
    // group one.
    if (group) {
        const std::string membersKey = configText(EncodedConfig::foodGroupMembers).toStdString();
        const auto members = answer.find(membersKey);
        if (members == answer.end() || !members->is_array())
            throw RecordError("the group members' list is missing or not a list");
        // Only group and gift orders need the signed-in user, so plain orders are decided even
        // when no account is known.
        const QString userId = signedInUserId();
        for (const Json &member : *members) {
            if (!member.is_object())
                throw RecordError("a group member is not an object");
            if (JsonFields::parseString(member, "user_id") == userId) {
                ownOrder = true;
                break;
            }
        }
    } else if (JsonFields::parseString(data, "is_gift") == u"1") {
        gift = true;
        ownOrder = JsonFields::parseString(data, "user_id") == signedInUserId();
    }

    // Whose order it is first: another member's or another giver's order is theirs however
    // it went.
    if (group && !ownOrder)
        return PaymentVerdict::OthersGroupOrder;
    if (gift && !ownOrder)
        return PaymentVerdict::GiftFromOther;
    const QString status = JsonFields::parseString(data, "status");
    // Only status "2", "22" or "23" together with delivery status "12" counts as completed;
    // example: status "22" with delivery status "11" is NotCompleted.
    if (!(status == u"2" || status == u"22" || status == u"23") ||
        JsonFields::parseString(data, "delivery_status") != u"12")
        return PaymentVerdict::NotCompleted;
    return JsonFields::parseString(data, "payment_mode") == corpCode ? PaymentVerdict::Corporate
                                                                     : PaymentVerdict::Personal;
}

// Example: "application/json; charset=\"UTF-8\"" gives "utf-8" and a strict UTF-8 decode, while
// "text/plain; charset=iso-8859-1" falls through to Latin-1.
QString ApiService::decodeBody(const QByteArray &body, const QString &contentType)
{
    QString charset;
    const QStringList parts = contentType.split(u';');
    // Starts after the media type, and a later charset parameter overwrites an earlier one.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString part = parts.at(i).trimmed();
        if (part.startsWith(QStringLiteral("charset="), Qt::CaseInsensitive)) {
            // Skips the eight characters of "charset=" and lowercases the rest, so comparisons
            // ignore case.
            charset = part.mid(8).trimmed().toLower();
            if (charset.size() >= 2 && charset.startsWith(u'"') && charset.endsWith(u'"'))
                charset = charset.mid(1, charset.size() - 2);
        }
    }

    if (charset == u"utf-8" || charset == u"utf8") {
        // Stateless, so one call decodes the whole body and hasError covers any invalid sequence
        // in it.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(body);
        if (decoder.hasError())
            throw ServiceError(Kind::Decoding,
                               QStringLiteral("The update document is not valid UTF-8"));
        return text;
    }
    // ASCII is only validated here; it then decodes through Latin-1, which maps those bytes to the
    // same characters.
    if (charset == u"us-ascii" || charset == u"ascii") {
        for (const char byte : body) {
            if (static_cast<unsigned char>(byte) > 0x7f)
                throw ServiceError(Kind::Decoding,
                                   QStringLiteral("The update document is not valid ASCII"));
        }
    }
    // Latin-1 allows every byte; it also stands in for no charset or an unknown one.
    return QString::fromLatin1(body);
}

// Uses the configured update URL unless the options give one. Every failure, whatever its kind, is
// logged once and then rethrown unchanged.
QCoro::Task<UpdateInfo> ApiService::getUpdateInfo()
{
    try {
        QNetworkRequest request(_options.updateUrl.isEmpty()
                                    ? QUrl(configText(EncodedConfig::updateUrl))
                                    : _options.updateUrl);
        // Prepared for BoundedBody, which collects the reply while reporting whether it grew past
        // BoundedBody::maxBytes.
        BoundedBody::prepare(request);
        request.setTransferTimeout(int(_http.transferTimeout().count()));
        // The document carries no secret, so a move on the same host is followed; a redirect to
        // another origin is not an answer.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::SameOriginRedirectPolicy);
        // A manager of its own, held by this call: a call still waiting when the client goes
        // keeps its reply and ends. The coroutine resumes inside the reply's finished signal,
        // where neither may be deleted at once.
        const std::unique_ptr<QNetworkAccessManager, LaterDeleter> manager(
            new QNetworkAccessManager);
        const std::unique_ptr<QNetworkReply, LaterDeleter> reply(manager->get(request));
        auto *body = new BoundedBody(reply.get());
        // A true result means the deadline passed before the reply finished, which is reported as
        // a Timeout in seconds.
        if (co_await finishWithin(reply.get(), _http.deadline()))
            throw ServiceError(Kind::Timeout,
                               QStringLiteral("The update document did not arrive within %1 s")
                                   .arg(double(_http.deadline().count()) / 1000.0));

        const QByteArray bytes = body->finish();
        // Size is checked before the status, so an oversized answer is reported as too large even
        // when its status is an error.
        if (body->tooLarge())
            throw ServiceError(Kind::Decoding,
                               QStringLiteral("The update document is larger than %1 MiB")
                                   .arg(BoundedBody::maxBytes >> 20));
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // With same-origin redirects followed, any 3xx status left here is a move to another
        // origin and fails as Redirected.
        if (status >= 300 && status <= 399)
            throw ServiceError(Kind::Redirected, redirectedText);
        // An HTTP error status still carries the document; only a missing answer fails.
        const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        if (reply->error() != QNetworkReply::NoError && !answered) {
            // Qt ends a reply that hits its transfer timeout as canceled, so both errors count as
            // Timeout.
            const bool timedOut = reply->error() == QNetworkReply::OperationCanceledError ||
                                  reply->error() == QNetworkReply::TimeoutError;
            throw ServiceError(timedOut ? Kind::Timeout : Kind::Transport, reply->errorString());
        }
        const QString text = decodeBody(
            bytes, reply->header(QNetworkRequest::ContentTypeHeader).toString());
        Json document;
        try {
            // A parse error is swallowed so that it ends in the same Decoding error as a document
            // that is not an object.
            document = JsonReader::parse(text.toUtf8());
        } catch (const JsonReader::Error &) {
        }
        if (!document.is_object())
            throw ServiceError(Kind::Decoding,
                               QStringLiteral("The update document is not a JSON object"));
        co_return UpdateInfo::fromJson(document);
    } catch (const std::exception &error) {
        logFailure(QStringLiteral("getUpdateInfo"), errorText(error));
        throw;
    }
}
