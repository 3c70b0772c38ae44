/*
 * Decodes text that is Base64 of UTF-8 written backwards. It reverses the characters, checks the
 * padding and alphabet, decodes strictly, then converts the bytes from UTF-8, throwing DecodeError
 * at whichever step fails.
 */
#include "base64_text.h"
#include "blank_text.h"

#include <QByteArray>
#include <QStringDecoder>

#include <algorithm>


namespace Base64Text {

QString reverse(const QString &text)
{
    QString reversed = text;
    std::reverse(reversed.begin(), reversed.end());
    return reversed;
}

QString decodeReversed(const QString &text)
{
    const QString encoded = reverse(text);
    // Qt takes unpadded input; standard Base64 is always whole groups of four.
    if (encoded.size() % 4 != 0)
        throw DecodeError("Base64 text is not padded to whole groups");
    // Only ASCII may reach toLatin1, where each character then becomes its own byte for the strict
    // decoder.
    if (std::any_of(encoded.cbegin(), encoded.cend(), [](QChar c) { return c.unicode() > 0x7f; }))
        throw DecodeError("Base64 text holds a character outside its alphabet");

    const auto bytes =
        QByteArray::fromBase64Encoding(encoded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        throw DecodeError("malformed Base64 text");

    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    QString plain = decoder(*bytes);
    if (decoder.hasError())
        throw DecodeError("decoded bytes are not valid UTF-8");
    // Bytes that decode to nothing, as from empty input, give an empty but non-null string.
    return plain.isNull() ? QStringLiteral("") : plain;
}

} // namespace Base64Text
