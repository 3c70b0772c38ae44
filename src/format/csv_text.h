#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Comma-separated text as spreadsheet programs read it: RFC 4180 fields and CRLF line ends, in
// UTF-8 behind a byte-order mark so that Vietnamese text is not read as another code page.
namespace CsvText {

// What a spreadsheet should show for `text`: without controls but tabs and line breaks, and
// behind an apostrophe when it starts like a formula (=, +, -, @, a tab or a carriage return),
// so that the spreadsheet shows it instead of running it. A number ("-5", "652000") is left a
// number.
QString cell(const QString &text);
// The cell quoted when it holds a comma, a quote, a line break or leading or trailing blanks, or
// was kept from being a formula; quotes inside are doubled.
QString field(const QString &text);
QString line(const QStringList &fields);
QByteArray document(const QStringList &header, const QList<QStringList> &rows);

} // namespace CsvText
