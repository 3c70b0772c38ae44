#include "api_service.h"

#include "dev_config.h"
#include "encoded_config.h"
#include "http_utils.h"
#include "map_parser.h"
#include "preferences_store.h"
#include "string_ext.h"

#include <QCoroNetworkReply>
#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTextStream>

#include <memory>

namespace {

using Kind = ServiceError::Kind;

QString decoded(const char *encoded)
{
    return StringExt::decodeBase64(QString::fromLatin1(encoded));
}

QString errorText(const std::exception &error)
{
    if (const auto *serviceError = dynamic_cast<const ServiceError *>(&error))
        return serviceError->text();
    return QString::fromUtf8(error.what());
}

void printError(const QString &where, const QString &text)
{
    QTextStream out(stdout);
    out << text << Qt::endl << QStringLiteral("  in ApiService.") << where << Qt::endl;
}

// "user_data" of a login answer; `missingText` when it is absent or null.
UserModel readUser(const Json &answer, const QString &missingText)
{
    const auto it = answer.find("user_data");
    if (it == answer.end() || it->is_null())
        throw ServiceError(Kind::Rule, missingText);
    if (!it->is_object())
        throw ServiceError(Kind::Decoding, QStringLiteral("\"user_data\" is not an object"));
    try {
        return UserModel::fromJson(*it);
    } catch (const std::exception &error) {
        throw ServiceError(Kind::Decoding, errorText(error));
    }
}

QString signedInUserId()
{
    const auto &user = currentConfig().userInfo;
    if (!user)
        throw RecordError("nobody is signed in");
    return user->userId;
}

} // namespace

ApiService &ApiService::instance()
{
    static ApiService service;
    return service;
}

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
    return flavor == u"qa" || flavor == u"stg" ? QStringLiteral("13") : QStringLiteral("25");
}

QCoro::Task<UserModel> ApiService::verifyPin(QString phone, QString pin)
{
    co_return co_await phoneLogin(std::move(phone), QStringLiteral("pin"), std::move(pin));
}

QCoro::Task<UserModel> ApiService::verifyOTP(QString otp, QString phone)
{
    co_return co_await phoneLogin(std::move(phone), QStringLiteral("login_otp"), std::move(otp));
}

QCoro::Task<UserModel> ApiService::phoneLogin(QString phone, QString codeKey, QString code)
{
    if (phone.isNull())
        throw ServiceError(Kind::Configuration, QStringLiteral("Vui lòng nhập số điện thoại"));
    Json answer;
    try {
        RequestParams params{{QStringLiteral("phone_no"), phoneForm(phone)},
                             {codeKey, code},
                             {QStringLiteral("login_type"), QStringLiteral("0")},
                             {QStringLiteral("access_token"), QString()}};
        answer =
            co_await HttpUtils::shared().request(params, decoded(EncodedConfig::pathPhoneLogin));
    } catch (const ServiceError &) {
        throw;
    } catch (const std::exception &error) {
        throw ServiceError(Kind::Decoding, errorText(error));
    }
    co_return readUser(answer, QStringLiteral("Bị khóa OTP sms, đợi 1 tiếng sau thử lại"));
}

QCoro::Task<UserModel> ApiService::loginByToken(QString token)
{
    if (token.isNull())
        throw ServiceError(Kind::Configuration, QStringLiteral("Vui lòng nhập token"));
    RequestParams params{{QStringLiteral("access_token"), token},
                         {decoded(EncodedConfig::tokenLoginField1Name), QStringLiteral("1")},
                         {decoded(EncodedConfig::tokenLoginField2Name), QStringLiteral("0")}};
    const Json answer =
        co_await HttpUtils::shared().request(params, decoded(EncodedConfig::pathTokenLogin));
    co_return readUser(answer, QStringLiteral("Không lấy được thông tin user"));
}

QCoro::Task<QList<GenericHistoryModel>> ApiService::getListHistory(QString service, qint64 page)
{
    RequestParams params;
    QString path;
    const char *listKey = "data";
    GenericHistoryModel (*reader)(const Json &) = nullptr;
    if (service == u"F") {
        params.insert(QStringLiteral("page"), QString::number(page));
        path = decoded(EncodedConfig::pathFoodHistory);
        reader = &GenericHistoryModel::fromFoodJson;
    } else if (service == u"T" || service == u"P") {
        params.insert(QStringLiteral("start_from"), QString::number(page));
        if (service == u"T") {
            path = decoded(EncodedConfig::pathTripHistory);
            reader = &GenericHistoryModel::fromTransJson;
        } else {
            path = decoded(EncodedConfig::pathParcelHistory);
            listKey = "order_history";
            reader = &GenericHistoryModel::fromPADJson;
        }
    } else {
        throw ServiceError(Kind::Configuration, QStringLiteral("Unknown service code ") + service);
    }

    const Json answer = co_await HttpUtils::shared().request(params, path);
    const auto list = answer.find(listKey);
    if (list == answer.end() || !list->is_array())
        throw RecordError(std::string("\"") + listKey + "\" is missing or not a list");
    QList<GenericHistoryModel> records;
    records.reserve(qsizetype(list->size()));
    for (const Json &element : *list) {
        if (!element.is_object())
            throw RecordError(std::string("an element of \"") + listKey + "\" is not an object");
        records.append(reader(element));
    }
    co_return records;
}

QCoro::Task<bool> ApiService::isPaidByCorp(QString engagementId, QString service)
{
    corpPaymentCode = corpPaymentCodeFor(HttpUtils::shared().flavor);
    PreferencesStore *pref = sharedPref();

    std::optional<Json> answer;
    const std::optional<QString> stored = pref ? pref->getCachedAnswer(engagementId) : std::nullopt;
    if (stored && isNotEmpty(*stored)) {
        qDebug().noquote() << QString(38, u'=');
        qDebug().noquote() << QStringLiteral("<<< LOAD from cahe , engaID = ") + engagementId +
                                  QStringLiteral(" >>>");
        qDebug().noquote() << *stored;
        Json cached = Json::parse(stored->toStdString(), nullptr, false);
        // A damaged entry would otherwise fail this order in every later run: fetch it again.
        if (cached.is_object())
            answer = std::move(cached);
        else
            qDebug().noquote() << QStringLiteral("<<< damaged entry, fetching again >>>");
    }

    try {
        if (!answer) {
            RequestParams params;
            QString path;
            if (service == u"T") {
                params.insert(QStringLiteral("engagement_id"), engagementId);
                params.insert(decoded(EncodedConfig::checkField1Name), QStringLiteral("0"));
                params.insert(decoded(EncodedConfig::checkField2Name), QStringLiteral("1"));
                path = decoded(EncodedConfig::pathTripDetail);
            } else if (service == u"P") {
                params.insert(QStringLiteral("order_id"), engagementId);
                params.insert(decoded(EncodedConfig::checkField2Name), QStringLiteral("1"));
                path = decoded(EncodedConfig::pathParcelHistory);
            } else if (service == u"F") {
                params.insert(QStringLiteral("order_id"), engagementId);
                path = decoded(EncodedConfig::pathFoodDetail);
            } else {
                co_return false;
            }
            Json fetched = co_await HttpUtils::shared().request(params, path);
            if (pref)
                pref->setCachedAnswer(engagementId, QString::fromStdString(fetched.dump()));
            answer = std::move(fetched);
        }
        co_return decide(service, *answer);
    } catch (const std::exception &error) {
        printError(QStringLiteral("isPaidByCorp"), errorText(error));
        co_return false;
    }
}

bool ApiService::decide(const QString &service, const Json &answer) const
{
    if (service == u"T")
        return MapParser::parseString(answer,
                                      decoded(EncodedConfig::tripPaymentField).toStdString()) ==
               corpPaymentCode;
    if (service != u"F")
        return false;

    const auto dataIt = answer.find("data");
    if (dataIt == answer.end() || !dataIt->is_object())
        throw RecordError("\"data\" is missing or not an object");
    const Json &data = *dataIt;

    const bool group =
        MapParser::parseString(data, decoded(EncodedConfig::foodGroupFlag).toStdString()) == u"1";
    bool ownOrder = false;
    bool gift = false;
    if (group) {
        const std::string membersKey = decoded(EncodedConfig::foodGroupMembers).toStdString();
        const auto members = answer.find(membersKey);
        if (members == answer.end() || !members->is_array())
            throw RecordError("the group members' list is missing or not a list");
        const QString userId = signedInUserId();
        for (const Json &member : *members) {
            if (!member.is_object())
                throw RecordError("a group member is not an object");
            if (MapParser::parseString(member, "user_id") == userId) {
                ownOrder = true;
                break;
            }
        }
    } else if (MapParser::parseString(data, "is_gift") == u"1") {
        gift = true;
        ownOrder = MapParser::parseString(data, "user_id") == signedInUserId();
    }

    const QString status = MapParser::parseString(data, "status");
    return (!group || ownOrder) && (!gift || ownOrder) &&
           MapParser::parseString(data, "payment_mode") == corpPaymentCode &&
           (status == u"2" || status == u"22" || status == u"23") &&
           MapParser::parseString(data, "delivery_status") == u"12";
}

QString ApiService::decodeBody(const QByteArray &body, const QString &contentType)
{
    QString charset;
    const QStringList parts = contentType.split(u';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString part = parts.at(i).trimmed();
        if (part.startsWith(QStringLiteral("charset="), Qt::CaseInsensitive)) {
            charset = part.mid(8).trimmed().toLower();
            if (charset.size() >= 2 && charset.startsWith(u'"') && charset.endsWith(u'"'))
                charset = charset.mid(1, charset.size() - 2);
        }
    }

    if (charset == u"utf-8" || charset == u"utf8") {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(body);
        if (decoder.hasError())
            throw ServiceError(Kind::Decoding,
                               QStringLiteral("The update document is not valid UTF-8"));
        return text;
    }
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

QCoro::Task<Updater> ApiService::getUpdateInfo()
{
    try {
        QNetworkAccessManager manager;
        QNetworkRequest request(updateUrl.isEmpty() ? QUrl(decoded(EncodedConfig::updateUrl))
                                                    : updateUrl);
        request.setTransferTimeout(int(HttpUtils::shared().transferTimeout.count()));
        std::unique_ptr<QNetworkReply> reply(manager.get(request));
        co_await reply.get();

        // An HTTP error status still carries the document; only a missing answer fails.
        const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        if (reply->error() != QNetworkReply::NoError && !answered) {
            const bool timedOut = reply->error() == QNetworkReply::OperationCanceledError ||
                                  reply->error() == QNetworkReply::TimeoutError;
            throw ServiceError(timedOut ? Kind::Timeout : Kind::Transport, reply->errorString());
        }
        const QString text = decodeBody(
            reply->readAll(), reply->header(QNetworkRequest::ContentTypeHeader).toString());
        const Json document = Json::parse(text.toStdString(), nullptr, false);
        if (!document.is_object())
            throw ServiceError(Kind::Decoding,
                               QStringLiteral("The update document is not a JSON object"));
        co_return Updater::fromJson(document);
    } catch (const std::exception &error) {
        printError(QStringLiteral("getUpdateInfo"), errorText(error));
        throw;
    }
}
