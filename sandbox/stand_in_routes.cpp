// The answers of the service's own calls: logins, history pages, details, update document.
#include "stand_in_service_p.h"
#include "base64_text.h"
#include "blank_text.h"

#include <QUuid>

namespace {

// Returned for a token that is empty, revoked or unknown, on history, detail and token-login
// calls; the error key is "code" and the value 401.
Reply invalidToken()
{
    return failure("code", 401,
                   QStringLiteral("Phiên đăng nhập đã hết hạn, vui lòng đăng nhập lại"));
}

// "+84901234567" and "0901234567" are the same number.
QString phoneKey(QString phone)
{
    // Trims, drops "+84", then one leading 0: both "+84901234567" and "0901234567" become
    // "901234567".
    phone = phone.trimmed();
    if (phone.startsWith(QStringLiteral("+84")))
        phone = phone.mid(3);
    if (phone.startsWith(u'0'))
        phone = phone.mid(1);
    return phone;
}

// user_id goes out as a JSON number only for the demo account, and only when its id parses as a
// number; every other account's id stays text.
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

// Returns the first account with that id, or nullopt when none matches.
std::optional<StandInAccount> accountOfUser(const QString &userId)
{
    for (const StandInAccount &account : StandInService::accounts()) {
        if (account.userId == userId)
            return account;
    }
    return std::nullopt;
}

// nullopt for empty, null, non-numeric or negative text; "0" passes, and callers that need at
// least 1 check that themselves.
std::optional<int> nonNegative(const QString &value)
{
    bool ok = false;
    const int number = value.toInt(&ok);
    if (!ok || number < 0)
        return std::nullopt;
    return number;
}

} // namespace

// Returns the message for the first bad parameter, checked in a fixed order: client_id, the two
// configured envelope fields, then the device keys. A null value counts as missing; a present but
// different value is reported as invalid.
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
    // Only the presence of these keys is checked; any value, even an empty one, is accepted.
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
    // The revocation check runs first, so revoking wins over both issued tokens and the accounts'
    // fixed tokens.
    if (token.isEmpty() || revokedTokens.contains(token))
        return std::nullopt;
    // An issued token maps to a user id and resolves through the account list; a fixed token is
    // matched on the account directly.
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
    // "tv_" followed by the UUID's 32 hex digits, without braces or hyphens. Each login adds a new
    // token, and earlier ones remain valid.
    const QString token =
        QStringLiteral("tv_") + QString::fromLatin1(QUuid::createUuid().toByteArray(QUuid::Id128));
    issuedTokens.insert(token, account.userId);
    return token;
}

// Checks run in this order: the update path, which needs only GET and no envelope; unknown paths
// (404); non-POST (405); the envelope; then the two logins, which need no token; and last the
// calls that need a valid access_token. newOrders reaches only history pages.
Reply StandInService::Private::answer(const ReceivedRequest &request, int newOrders)
{
    const ServiceConfig &c = config();
    const QString &path = request.path;
    if (path == c.update) {
        if (request.method != QStringLiteral("GET"))
            return failure("code", 405, QStringLiteral("Phương thức không được hỗ trợ"), 405);
        return updateDocument();
    }

    // The paths that need POST and the envelope; the update path is handled above and is not among
    // them.
    static const QSet<QString> servicePaths = {c.phoneLogin,    c.tokenLogin,  c.tripHistory,
                                               c.parcelHistory, c.foodHistory, c.tripDetail,
                                               c.foodDetail};
    if (!servicePaths.contains(path))
        return failure("code", 404, QStringLiteral("Không tìm thấy đường dẫn %1").arg(path), 404);
    if (request.method != QStringLiteral("POST"))
        return failure("code", 405, QStringLiteral("Phương thức không được hỗ trợ"), 405);
    // Envelope errors use the key "flag" with 400, while the path and method errors above use
    // "code".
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
        return historyPage(request, u'T', *user, newOrders);
    if (path == c.foodHistory)
        return historyPage(request, u'F', *user, newOrders);
    // An order_id that is present, even empty, makes the request a parcel detail; without it, the
    // request is a history page.
    if (path == c.parcelHistory) {
        // One path for both: the detail names an order, the history an offset.
        if (!request.value(QStringLiteral("order_id")).isNull())
            return detail(request, u'P', *user);
        return historyPage(request, u'P', *user, newOrders);
    }
    if (path == c.tripDetail)
        return detail(request, u'T', *user);
    return detail(request, u'F', *user);
}

// phone_no must be non-empty, login_type must be "0", and a pin or a login_otp must be present. A
// login_otp takes precedence over the pin. A correct PIN on an account that has an otp gets flag
// 407 with an empty token, so the client must send login_otp next. Success gives flag 143 and a
// freshly issued token.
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
    // Phones are compared through phoneKey, and the loop keeps the last account that matches.
    for (const StandInAccount &candidate : accounts()) {
        if (phoneKey(candidate.phone) == phoneKey(phone))
            account = candidate;
    }
    if (!account)
        return failure("code", 404, QStringLiteral("Số điện thoại chưa được đăng ký"));

    if (!otp.isNull()) {
        // An account without an otp rejects any login_otp, even an empty one.
        if (account->otp.isEmpty() || otp != account->otp)
            return failure("flag", 400, QStringLiteral("Mã OTP không đúng hoặc đã hết hạn"));
    } else {
        if (pin != account->pin)
            return failure("flag", 400, QStringLiteral("Mã PIN không đúng"));
        if (!account->otp.isEmpty()) {
            // No token is issued at this step; user_data carries an empty access_token.
            return jsonReply({{"flag", 407},
                              {"message", "Vui lòng nhập mã OTP đã gửi đến số điện thoại của bạn"},
                              {"user_data", userData(*account, QString(""))}});
        }
    }
    return jsonReply({{"flag", 143},
                      {"message", "Đăng nhập thành công"},
                      {"user_data", userData(*account, issueToken(*account))}});
}

// Both configured fields must hold exactly "1" and "0". On success the same token is sent back,
// not a new one, under the key "code" rather than "flag".
Reply StandInService::Private::tokenLogin(const ReceivedRequest &request)
{
    const ServiceConfig &c = config();
    if (request.value(c.tokenLoginField1Name) != QStringLiteral("1"))
        return failure("flag", 400,
                       QStringLiteral("Tham số %1 không hợp lệ").arg(c.tokenLoginField1Name));
    if (request.value(c.tokenLoginField2Name) != QStringLiteral("0"))
        return failure("flag", 400,
                       QStringLiteral("Tham số %1 không hợp lệ").arg(c.tokenLoginField2Name));
    const QString token = request.value(QStringLiteral("access_token"));
    const auto user = userOfToken(token);
    if (!user)
        return invalidToken();
    return jsonReply(
        {{"code", 143}, {"message", "Thành công"}, {"user_data", userData(*user, token)}});
}

// Food pages are numbered from 1, and page 3 starts at index (3 - 1) * 10 = 20; trips and parcels
// take a raw start_from offset. An offset past the end gives an empty list. Each service wraps the
// list differently: trips use "code" 143 with "data", parcels "flag" 140 with "order_history", and
// food "flag" as the text "143" with "data".
Reply StandInService::Private::historyPage(const ReceivedRequest &request, QChar service,
                                           const StandInAccount &user, int newOrders)
{
    int first = 0;
    if (service == u'F') {
        const auto page = nonNegative(request.value(QStringLiteral("page")));
        // "0" passes nonNegative but is refused here.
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
    // New orders are added before slicing, so this page already shows the shift: an entry that was
    // at index 10 moves to 10 + newOrders.
    if (newOrders > 0)
        generator.addNewestOrders(user.userId, service, newOrders);

    Json list = Json::array();
    if (historyOverride && historyOverride->is_array()) {
        // The end is computed in qsizetype, so a start near the int limit plus 10 cannot overflow;
        // end never exceeds the list size.
        const int end = std::min<qsizetype>(qsizetype(first) + HistoryGenerator::pageSize,
                                            qsizetype(historyOverride->size()));
        for (int i = first; i < end; ++i)
            list.push_back((*historyOverride)[std::size_t(i)]);
    } else if (const GeneratedHistory *history = generator.history(user.userId, service)) {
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

// Trips read engagement_id and need the first check field to be "0"; trips and parcels need the
// second check field to be "1"; food needs neither. Details come from the generated history even
// while an override list is served, and an id from another user's history gets a 404.
Reply StandInService::Private::detail(const ReceivedRequest &request, QChar service,
                                      const StandInAccount &user)
{
    const ServiceConfig &c = config();
    QString id;
    if (service == u'T') {
        id = request.value(QStringLiteral("engagement_id"));
        if (request.value(c.checkField1Name) != QStringLiteral("0"))
            return failure("flag", 400,
                           QStringLiteral("Tham số %1 không hợp lệ").arg(c.checkField1Name));
    } else {
        id = request.value(QStringLiteral("order_id"));
    }
    if (service != u'F' && request.value(c.checkField2Name) != QStringLiteral("1"))
        return failure("flag", 400,
                       QStringLiteral("Tham số %1 không hợp lệ").arg(c.checkField2Name));

    const GeneratedHistory *history = generator.history(user.userId, service);
    // The default iterator is used only when history is null, and the test below checks history
    // first, so that iterator is never compared.
    const auto found =
        history ? history->byId.constFind(id) : QHash<QString, int>::const_iterator();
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
    // The version appears in the version field, in both links and on the first line of the notes.
    return jsonReply(document);
}
