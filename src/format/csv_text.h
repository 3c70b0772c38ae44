#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Comma-separated text as spreadsheet programs read it: RFC 4180 fields and CRLF line ends, in
// UTF-8 behind a byte-order mark so that Vietnamese text is not read as another code page.
namespace CsvText {

// A field quoted when it holds a comma, a quote, a line break or leading or trailing blanks;
// quotes inside are doubled.
QString field(const QString &text);
QString line(const QStringList &fields);
QByteArray document(const QStringList &header, const QList<QStringList> &rows);

} // namespace CsvText
