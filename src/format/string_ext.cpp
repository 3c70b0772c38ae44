/*
 * Standalone text helpers: a strict "yyyy-MM-dd HH:mm:ss" parser into local time, a reverser of
 * UTF-16 code units, a decoder of reversed Base64 into UTF-8 text, and a white-space test.
 * decodeBase64 builds on reverse and checks padding and alphabet before Qt decodes, so each
 * malformed input ends in one DecodeError.
 */
#include "string_ext.h"

#include <QByteArray>
#include <QStringDecoder>

#include <algorithm>

namespace {

// Fixed-width fields at fixed places, so single-digit or padded variants never pass.
std::optional<int> field(QStringView text, qsizetype from, qsizetype width)
{
    int value = 0;
    for (const QChar c : text.mid(from, width)) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        // Only ASCII digits reach here, so each step adds 0 to 9; "07" gives 7, while " 7" or "+7"
        // give nothing.
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

} // namespace

namespace StringExt {

std::optional<QDateTime> toDateWithFormat(const QString &text)
{
    // yyyy-MM-dd HH:mm:ss
    static constexpr qsizetype length = 19;
    // The size check comes first so that indexes 4 to 16 are in range before any separator is
    // read.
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

    // Digits that fit the layout can still name no day or time, such as month 13 or hour 24; these
    // invalid values give nullopt.
    const QDate date(*year, *month, *day);
    const QTime time(*hour, *minute, *second);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // Valid date and time fields need not make a valid local moment, so the combined value is
    // checked again.
    QDateTime dateTime(date, time, Qt::LocalTime);
    if (!dateTime.isValid())
        return std::nullopt;
    return dateTime;
}

QString reverse(const QString &text)
{
    QString reversed = text;
    // Works on UTF-16 code units; for valid input of decodeBase64 every unit is ASCII.
    std::reverse(reversed.begin(), reversed.end());
    return reversed;
}

QString decodeBase64(const QString &text)
{
    const QString encoded = reverse(text);
    // Qt takes unpadded input; standard Base64 is always whole groups of four.
    if (encoded.size() % 4 != 0)
        throw DecodeError("Base64 text is not padded to whole groups");
    // toLatin1 would turn other characters into bytes the check cannot tell apart, so anything
    // above ASCII is rejected before conversion.
    if (std::any_of(encoded.cbegin(), encoded.cend(), [](QChar c) { return c.unicode() > 0x7f; }))
        throw DecodeError("Base64 text holds a character outside its alphabet");

    const auto bytes =
        QByteArray::fromBase64Encoding(encoded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // The result converts to false when Qt aborted on a character or layout outside the Base64
    // alphabet.
    if (!bytes)
        throw DecodeError("malformed Base64 text");

    // Stateless decodes the bytes as one whole; ConvertInitialBom keeps a leading byte order mark
    // in the text as U+FEFF.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    QString plain = decoder(*bytes);
    if (decoder.hasError())
        throw DecodeError("decoded bytes are not valid UTF-8");
    // Empty input decodes to a null string; an empty, non-null one is returned in its place.
    return plain.isNull() ? QStringLiteral("") : plain;
}

} // namespace StringExt

// Same test of white space as QString::trimmed, without building the trimmed copy.
bool isNotEmpty(const QString &text)
{
    // An empty or null text has no character to test, so any_of gives false.
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return !c.isSpace(); });
}
