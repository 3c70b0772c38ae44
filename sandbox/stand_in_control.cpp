// The control interface under /_control/: what tests and benchmarks steer the stand-in with.
#include "stand_in_service_p.h"

#include <QUrlQuery>

namespace {

// Shared by isControlPath and control: the action is whatever follows the prefix, so
// "/_control/faults/clear" gives "faults/clear".
const QString controlPrefix = QStringLiteral("/_control/");

// Builds a Fault from a JSON object; *ok is true only when "kind" names one of the table's
// entries, so a missing kind, which reads as an empty string, is refused. Absent keys take
// defaults: delay 0 ms, code 0, status 200, empty message and body.
StandInService::Fault faultFromJson(const Json &body, bool *ok)
{
    using Fault = StandInService::Fault;
    // "latency" is the one name that maps to Kind::None, so such a fault carries no kind of its
    // own beyond its delay_ms.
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
        {QStringLiteral("trickle"), Fault::Kind::Trickle},
        {QStringLiteral("shift_history"), Fault::Kind::ShiftHistory},
    };
    Fault fault;
    const QString kind = QString::fromStdString(body.value("kind", std::string()));
    *ok = kinds.contains(kind);
    // For an unknown name this yields a default Kind, but *ok is already false and the caller
    // rejects the request.
    fault.kind = kinds.value(kind);
    fault.delay = std::chrono::milliseconds(body.value("delay_ms", 0));
    fault.code = body.value("code", 0);
    fault.message = QString::fromStdString(body.value("message", std::string()));
    fault.status = body.value("status", 200);
    fault.body = QByteArray::fromStdString(body.value("body", std::string()));
    // Only an explicit content_type replaces the Fault's own default content type.
    if (body.contains("content_type"))
        fault.contentType = QByteArray::fromStdString(body.value("content_type", std::string()));
    return fault;
}

} // namespace

bool StandInService::Private::isControlPath(const QString &path)
{
    return path.startsWith(controlPrefix);
}

Reply StandInService::Private::control(const QHttpServerRequest &request, const QString &path)
{
    const QString action = path.mid(controlPrefix.size());
    // Each action answers to one method only; the same action under the other method falls through
    // to the 404 at the end.
    const bool post = request.method() == QHttpServerRequest::Method::Post;
    const QUrlQuery query(request.url());
    // Parsed with exceptions turned off: an empty body or one that is not JSON fails the is_object
    // checks below instead of throwing.
    const Json body = Json::parse(request.body().toStdString(), nullptr, false);
    const auto bad = [](const QString &message) {
        return jsonReply({{"error", text(message)}}, 400);
    };
    const Json ok = {{"ok", true}};

    // Every recorded request in arrival order; form fields go out as [key, value] pairs rather
    // than an object, so repeated keys and their order survive.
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
        // A body that is not an object leaves known false, so it gets the same 400 as a missing
        // kind or path.
        const Fault fault = body.is_object() ? faultFromJson(body, &known) : Fault();
        const QString faultPath = body.is_object()
                                      ? QString::fromStdString(body.value("path", std::string()))
                                      : QString();
        if (!known || faultPath.isEmpty())
            return bad(QStringLiteral("expected {\"path\", \"kind\", \"count\", ...}"));
        // count defaults to 1. Example body: {"path": "/x", "kind": "no_answer", "count": 2}.
        q->injectFault(faultPath, fault, body.value("count", 1));
        return jsonReply(ok);
    }
    if (action == QStringLiteral("faults/clear") && post) {
        q->clearFaults();
        return jsonReply(ok);
    }
    // enabled must be a JSON boolean; the string "true" is refused. While it is set, every history
    // page starts at index 0.
    if (action == QStringLiteral("ignore-offset") && post) {
        if (!body.is_object() || !body.value("enabled", Json()).is_boolean())
            return bad(QStringLiteral("expected {\"enabled\": true|false}"));
        q->setIgnoreOffset(body["enabled"].get<bool>());
        return jsonReply(ok);
    }
    // After this, userOfToken refuses the token, whether it was issued at login or is an account's
    // fixed one.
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
    // The user defaults to the demo account and the period to the current one; period=previous
    // picks the one before. A start or an end given alone replaces both bounds, and the missing
    // bound parses from an empty string as invalid, so the request is refused.
    if (action == QStringLiteral("expected") && !post) {
        const QString service = query.queryItemValue(QStringLiteral("service"));
        QString userId = query.queryItemValue(QStringLiteral("user_id"));
        if (userId.isEmpty())
            userId = demoAccount().userId;
        // The second argument counts periods back from today: 0 is the current period, 1 the
        // previous one, as in the info answer.
        BillingPeriod period = billingPeriodOf(options.today, 0);
        const QString which = query.queryItemValue(QStringLiteral("period"));
        if (which == QStringLiteral("previous"))
            period = billingPeriodOf(options.today, 1);
        else if (!which.isEmpty() && which != QStringLiteral("current"))
            return bad(QStringLiteral("period is current or previous"));
        if (query.hasQueryItem(QStringLiteral("start")) ||
            query.hasQueryItem(QStringLiteral("end"))) {
            period.start =
                QDateTime::fromString(query.queryItemValue(QStringLiteral("start")), Qt::ISODate);
            period.end =
                QDateTime::fromString(query.queryItemValue(QStringLiteral("end")), Qt::ISODate);
        }
        // The size test comes first because "TPF".contains("") is true, so an empty service would
        // otherwise pass.
        if (service.size() != 1 || !QStringLiteral("TPF").contains(service) ||
            !period.start.isValid() || !period.end.isValid())
            return bad(QStringLiteral("expected service=T|P|F and a period"));
        // service.front() is safe here because the size was checked to be exactly one.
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
            accountList.push_back({{"phone", text(a.phone)},
                                   {"pin", text(a.pin)},
                                   {"otp", text(a.otp)},
                                   {"user_id", text(a.userId)},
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
            {"periods",
             {{"current", periodJson(billingPeriodOf(options.today, 0))},
              {"previous", periodJson(billingPeriodOf(options.today, 1))}}},
            {"accounts", accountList},
            {"paths",
             {{"phone_login", text(c.phoneLogin)},
              {"token_login", text(c.tokenLogin)},
              {"trip_history", text(c.tripHistory)},
              {"parcel_history", text(c.parcelHistory)},
              {"food_history", text(c.foodHistory)},
              {"trip_detail", text(c.tripDetail)},
              {"food_detail", text(c.foodDetail)},
              {"update", text(c.update)}}},
        });
    }
    // Any other action or method, e.g. "unknown control call GET /_control/reset".
    return jsonReply({{"error", text(QStringLiteral("unknown control call %1 %2")
                                         .arg(methodName(request.method()), path))}},
                     404);
}
