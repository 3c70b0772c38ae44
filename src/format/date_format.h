#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace DateFormat {

// Formats with an LDML pattern in the en_US locale, in the value's own time zone (a UTC value
// is written in UTC). Throws std::invalid_argument on a malformed pattern.
QString format(const QDateTime &dateTime, const QString &pattern);

// An order's time as every card and report shows it: the 24-hour clock in the user's local
// time, whatever zone the service gave it in ("14:05 | 07/03"); empty when invalid.
QString orderTime(const QDateTime &dateTime);

// Strict "yyyy-MM-dd HH:mm:ss" as local time; anything else (trailing text included) gives nullopt.
std::optional<QDateTime> parseLocal(const QString &text);

} // namespace DateFormat
