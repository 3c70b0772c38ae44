#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace DateFormat {

// Formats with an LDML pattern in the en_US locale, in the value's own time zone (a UTC value
// is written in UTC). Throws std::invalid_argument on a malformed pattern.
QString format(const QDateTime &dateTime, const QString &pattern);

// Strict "yyyy-MM-dd HH:mm:ss" as local time; anything else (trailing text included) gives nullopt.
std::optional<QDateTime> parseLocal(const QString &text);

} // namespace DateFormat
