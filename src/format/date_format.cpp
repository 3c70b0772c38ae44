#include "date_format.h"

#include <QTimeZone>

#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <map>
#include <memory>
#include <stdexcept>

namespace {

// Fixed-width fields at fixed places, so single-digit or padded variants never pass.
std::optional<int> field(QStringView text, qsizetype from, qsizetype width)
{
    int value = 0;
    for (const QChar c : text.mid(from, width)) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

icu::UnicodeString toUnicode(const QString &text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar *>(text.utf16()),
                              static_cast<int32_t>(text.size()));
}

// ICU accepts an unterminated quote silently; treat it as malformed like an unknown letter.
// Every well-formed pattern has an even number of apostrophes ('' is a literal one).
bool hasUnbalancedQuote(const QString &pattern)
{
    return pattern.count(QLatin1Char('\'')) % 2 != 0;
}

// The zone in which the value's own wall-clock fields hold, so that the text always shows the
// date and time the QDateTime reports. A zone ICU does not know, or whose rules disagree with
// the system's for this instant, gives way to the fixed offset the value carries.
std::unique_ptr<icu::TimeZone> zoneOf(const QDateTime &dateTime, UDate instant)
{
    if (dateTime.timeSpec() == Qt::UTC)
        return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone("GMT"));

    const int32_t offsetMs = dateTime.offsetFromUtc() * 1000;
    QByteArray zoneId;
    if (dateTime.timeSpec() == Qt::LocalTime)
        zoneId = QTimeZone::systemTimeZoneId();
    else if (dateTime.timeSpec() == Qt::TimeZone)
        zoneId = dateTime.timeZone().id();
    if (!zoneId.isEmpty()) {
        std::unique_ptr<icu::TimeZone> zone(
            icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId.toStdString())));
        UErrorCode status = U_ZERO_ERROR;
        int32_t raw = 0;
        int32_t dst = 0;
        zone->getOffset(instant, false, raw, dst, status);
        if (U_SUCCESS(status) && raw + dst == offsetMs)
            return zone;
    }
    return std::make_unique<icu::SimpleTimeZone>(offsetMs, icu::UnicodeString("GMT"));
}

// Building a formatter loads locale data and costs about a hundred times a format call. The
// program passes a handful of literal patterns, so the cache stays small.
icu::SimpleDateFormat &formatterFor(const QString &pattern)
{
    thread_local std::map<QString, std::unique_ptr<icu::SimpleDateFormat>> formatters;
    auto &formatter = formatters[pattern];
    if (!formatter) {
        UErrorCode status = U_ZERO_ERROR;
        auto created = std::make_unique<icu::SimpleDateFormat>(toUnicode(pattern),
                                                               icu::Locale("en_US"), status);
        if (U_FAILURE(status)) {
            formatters.erase(pattern);
            throw std::invalid_argument("date pattern rejected");
        }
        formatter = std::move(created);
    }
    return *formatter;
}

} // namespace

namespace DateFormat {

QString format(const QDateTime &dateTime, const QString &pattern)
{
    if (hasUnbalancedQuote(pattern))
        throw std::invalid_argument("unterminated quote in date pattern");

    icu::SimpleDateFormat &formatter = formatterFor(pattern);
    if (!dateTime.isValid())
        return QStringLiteral("");

    const auto instant = static_cast<UDate>(dateTime.toMSecsSinceEpoch());
    formatter.adoptTimeZone(zoneOf(dateTime, instant).release());

    icu::UnicodeString text;
    UErrorCode status = U_ZERO_ERROR;
    // Unknown pattern letters only surface here.
    formatter.format(instant, text, nullptr, status);
    if (U_FAILURE(status))
        throw std::invalid_argument("date pattern rejected");
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

QString orderTime(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return QString();
    // An hour on the 12-hour clock without a marker can mean two times, and a parcel's UTC time
    // beside the local times of the other services would put the list out of order.
    // One zone object while TZ stays the same: converting to local time asks the zone's rules
    // afresh each time (reading the zone file where TZ is unset), which was most of a long
    // report's making. A change of the system's zone is seen at the next start.
    thread_local std::optional<QByteArray> zoneFor;
    thread_local QTimeZone zone;
    const QByteArray tz = qgetenv("TZ");
    if (zoneFor != tz) {
        zoneFor = tz;
        zone = QTimeZone::systemTimeZone();
    }
    const QDateTime local = zone.isValid() ? dateTime.toTimeZone(zone) : dateTime.toLocalTime();
    const QDate day = local.date();
    const QTime time = local.time();
    QString text(13, u' ');
    const auto put = [&text](qsizetype at, int value) {
        text[at] = QChar(u'0' + value / 10);
        text[at + 1] = QChar(u'0' + value % 10);
    };
    put(0, time.hour());
    text[2] = u':';
    put(3, time.minute());
    text[6] = u'|';
    put(8, day.day());
    text[10] = u'/';
    put(11, day.month());
    return text;
}

} // namespace DateFormat

namespace DateFormat {

std::optional<QDateTime> parseLocal(const QString &text)
{
    // yyyy-MM-dd HH:mm:ss
    static constexpr qsizetype length = 19;
    if (text.size() != length || text[4] != u'-' || text[7] != u'-' || text[10] != u' ' ||
        text[13] != u':' || text[16] != u':')
        return std::nullopt;

    const auto year = field(text, 0, 4);
    const auto month = field(text, 5, 2);
    const auto day = field(text, 8, 2);
    const auto hour = field(text, 11, 2);
    const auto minute = field(text, 14, 2);
    const auto second = field(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second)
        return std::nullopt;

    const QDate date(*year, *month, *day);
    const QTime time(*hour, *minute, *second);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    QDateTime dateTime(date, time, Qt::LocalTime);
    if (!dateTime.isValid())
        return std::nullopt;
    return dateTime;
}

} // namespace DateFormat
