#include "cap_text.h"

#include <QRegularExpression>

std::optional<double> CapText::read(const QString &text)
{
    // Digits alone, or grouped by threes with one kind of separator: a dot, or a blank (also the
    // no-break blanks a pasted figure may carry). "2.5" is no cap: a fraction of a đồng is not
    // written, and taking it would store a figure a million times too small.
    static const QRegularExpression number(QStringLiteral(
        "^(?:[0-9]+|[0-9]{1,3}(?:\\.[0-9]{3})+|[0-9]{1,3}(?:[ \\x{00A0}\\x{202F}][0-9]{3})+)"
        "(?:[ \\x{00A0}\\x{202F}]?[đ₫])?$"));
    // Fifteen digits are held exactly by a double.
    constexpr int maxDigits = 15;
    const QString trimmed = text.trimmed();
    if (!number.match(trimmed).hasMatch())
        return std::nullopt;
    QString digits;
    for (const QChar c : trimmed) {
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    }
    digits.remove(QRegularExpression(QStringLiteral("^0+(?=[0-9])")));
    if (digits.size() > maxDigits)
        return std::nullopt;
    return digits.toDouble();
}
