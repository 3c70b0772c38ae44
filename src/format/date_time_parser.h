#pragma once

#include <QDateTime>
#include <QString>

namespace DateTimeParser {

// Formats with an LDML pattern in the en_US locale, in the time spec the value carries
// (a UTC value is written in UTC). Throws std::invalid_argument on a malformed pattern.
QString toStringWithFormat(const QDateTime &dateTime, const QString &pattern);

} // namespace DateTimeParser
