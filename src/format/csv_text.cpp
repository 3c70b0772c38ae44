/*
 * Builds CSV bytes in layers: cell strips controls and marks formula-like starts, field adds
 * quoting, line joins fields with commas and a CRLF, and document puts the header line before the
 * rows.
 */
#include "csv_text.h"

#include "control_text.h"

#include <QRegularExpression>

namespace CsvText {
namespace {

bool startsFormula(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?$"));
    // A leading sign alone is not enough: "-5" and "-12.50" match the number pattern and stay
    // numbers, while "-5x" or "=1" get the apostrophe.
    return !text.isEmpty() && QStringLiteral("=+-@\t\r").contains(text.front()) &&
           !number.match(text).hasMatch();
}

} // namespace

QString cell(const QString &text)
{
    const QString kept = ControlText::withoutControls(text, QStringLiteral("\t\n\r"));
    return startsFormula(kept) ? u'\'' + kept : kept;
}

QString field(const QString &text)
{
    const QString written = cell(text);
    // Comparing with the input catches any change cell made, a dropped control or an added
    // apostrophe, and quotes the field for it.
    const bool quoted =
        written != text || written.contains(u',') || written.contains(u'"') ||
        written.contains(u'\n') || written.contains(u'\r') ||
        (!written.isEmpty() && (written.front().isSpace() || written.back().isSpace()));
    if (!quoted)
        return written;
    QString escaped = written;
    escaped.replace(u'"', QStringLiteral("\"\""));
    return u'"' + escaped + u'"';
}

QString line(const QStringList &fields)
{
    QStringList out;
    out.reserve(fields.size());
    for (const QString &text : fields)
        out.append(field(text));
    return out.join(u',') + QStringLiteral("\r\n");
}

QByteArray document(const QStringList &header, const QList<QStringList> &rows)
{
    QString text = line(header);
    for (const QStringList &row : rows)
        text += line(row);
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

} // namespace CsvText
