#include "date_format.h"
#include "json.h"
#include "order_record.h"

#include "session_record.h"
#include "json_fields.h"
#include "base64_text.h"
#include "blank_text.h"

#include <QRegularExpression>

namespace {

void checkIsCorp(const Json &object)
{
    const auto it = object.find("is_corp");
    if (it != object.end() && !it->is_null() && !it->is_boolean())
        throw RecordError("\"is_corp\" is not a boolean: " + it->dump());
}

void readAmount(OrderRecord &record, const Json &object, std::string_view key)
{
    const std::optional<double> amount = JsonFields::tryParseDouble(object, key);
    record.totalReadable = amount && *amount >= 0.0 && *amount < OrderRecord::exactAmountLimit;
    record.total = record.totalReadable ? *amount : 0.0;
}

std::optional<QDateTime> patternDate(const Json &object)
{
    return DateFormat::parseLocal(JsonFields::parseString(object, "created_at"));
}

} // namespace

std::optional<QDateTime> parseIso8601(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})"
                       "(?:[Tt ]([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:\\.([0-9]+))?)?"
                       "([Zz]|[+-][0-9]{2}(?::?[0-9]{2})?)?)?$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;

    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    QTime time(0, 0);
    if (m.hasCaptured(4)) {
        const int ms = m.hasCaptured(7) ? m.captured(7).left(3).leftJustified(3, u'0').toInt() : 0;
        time = QTime(m.captured(4).toInt(), m.captured(5).toInt(),
                     m.hasCaptured(6) ? m.captured(6).toInt() : 0, ms);
        if (!time.isValid())
            return std::nullopt;
    }
    if (!m.hasCaptured(8)) {
        // A local time the clock skips (the spring change) does not exist.
        const QDateTime local(date, time, Qt::LocalTime);
        return local.isValid() ? std::optional(local) : std::nullopt;
    }

    const QString zone = m.captured(8);
    int offsetSeconds = 0;
    if (zone.compare(u"Z", Qt::CaseInsensitive) != 0) {
        // "+07:00", "+0700" and "+07" are the same offset.
        const int hours = zone.mid(1, 2).toInt();
        const int minutes = zone.size() > 3 ? zone.right(2).toInt() : 0;
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (zone.startsWith(u'-') ? -1 : 1);
    }
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

OrderRecord OrderRecord::fromTransJson(const Json &object)
{
    checkIsCorp(object);
    OrderRecord record;
    record.createdDate = patternDate(object);
    record.engagementId = JsonFields::parseString(object, "engagement_id");
    readAmount(record, object, "amount");
    record.debt_money = JsonFields::parseDouble(object, "debt_money");
    record.from = JsonFields::parseString(object, "pickup_address");
    record.to = JsonFields::parseString(object, "drop_address");
    return record;
}

OrderRecord OrderRecord::fromPADJson(const Json &object)
{
    checkIsCorp(object);
    OrderRecord record;
    record.createdDate = parseIso8601(JsonFields::parseString(object, "created_at"));
    record.engagementId = JsonFields::parseString(object, "order_id");
    readAmount(record, object, "amount");
    record.debt_money = JsonFields::parseDouble(object, "debt_money");
    record.payment_mode = JsonFields::parseString(object, "payment_mode");
    record.is_paid = JsonFields::parseInt(object, "is_paid") == 1;
    record.from = JsonFields::parseString(object, "from_address");
    record.to = JsonFields::parseString(object, "to_address");
    return record;
}

OrderRecord OrderRecord::fromFoodJson(const Json &object)
{
    checkIsCorp(object);
    OrderRecord record;
    record.createdDate = patternDate(object);
    record.engagementId = JsonFields::parseString(object, "order_id");
    readAmount(record, object, "total_amount");
    record.foodDeliveryStatus = JsonFields::parseString(object, "display_status");
    record.from = JsonFields::parseString(object, "restaurant_address");
    record.to = JsonFields::parseString(object, "delivery_address");
    record.restaurantName = JsonFields::parseString(object, "restaurant_name");
    record.numItem = JsonFields::parseInt(object, "num_item");
    return record;
}
