#include "json_reader.h"
#include "json.h"

namespace {

using JsonReader::Error;
using Kind = JsonReader::Error::Kind;

std::string sizeText(qsizetype bytes)
{
    constexpr qsizetype kib = 1024;
    constexpr qsizetype mib = 1024 * kib;
    if (bytes > 0 && bytes % mib == 0)
        return std::to_string(bytes / mib) + " MiB";
    if (bytes > 0 && bytes % kib == 0)
        return std::to_string(bytes / kib) + " KiB";
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

// Length of the well-formed UTF-8 sequence at `at`, 0 when it is ill-formed: the byte ranges of
// the Unicode standard's table of well-formed sequences, which leave out overlong forms,
// surrogates and code points above U+10FFFF, as the client's decoder does.
qsizetype sequenceLength(QByteArrayView bytes, qsizetype at)
{
    const auto byteAt = [&bytes](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byteAt(at);
    if (lead < 0x80)
        return 1;

    qsizetype length = 0;
    // The allowed range of the second byte depends on the lead byte.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }

    if (at + length > bytes.size() || byteAt(at + 1) < low || byteAt(at + 1) > high)
        return 0;
    for (qsizetype i = at + 2; i < at + length; ++i) {
        if (byteAt(i) < 0x80 || byteAt(i) > 0xBF)
            return 0;
    }
    return length;
}

// One pass over the bytes: UTF-8, NUL bytes and the depth of brackets outside texts. Exact for
// JSON; for anything else it either throws or leaves the parser to reject it.
void scan(QByteArrayView bytes, int maxDepth)
{
    int depth = 0;
    bool inText = false;
    bool escaped = false;
    for (qsizetype at = 0; at < bytes.size();) {
        const char c = bytes[at];
        if (static_cast<unsigned char>(c) >= 0x80) {
            const qsizetype length = sequenceLength(bytes, at);
            if (length == 0)
                throw Error(Kind::NotUtf8, "The text is not valid UTF-8 (error at byte " +
                                               std::to_string(at + 1) + ")");
            escaped = false;
            at += length;
            continue;
        }

        // The parser takes a NUL byte for the end of the input and would ignore what follows;
        // JSON has no place for one, escaped or not.
        if (c == '\0')
            throw Error(Kind::NotJson,
                        "The text is not JSON (error at byte " + std::to_string(at + 1) + ")");

        if (inText) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inText = false;
        } else if (c == '"') {
            inText = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                throw Error(Kind::TooDeep, "The text is nested deeper than " +
                                               std::to_string(maxDepth) +
                                               (maxDepth == 1 ? " level" : " levels"));
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
        ++at;
    }
}

} // namespace

namespace JsonReader {

Error::Error(Kind kind, const std::string &message) : std::runtime_error(message), _kind(kind) {}

Json parse(QByteArrayView bytes, const Limits &limits)
{
    if (bytes.size() > limits.maxBytes)
        throw Error(Kind::TooLarge, "The text is larger than " + sizeText(limits.maxBytes));
    scan(bytes, limits.maxDepth);
    // The parser's own messages quote the text around the error.
    try {
        return Json::parse(bytes.begin(), bytes.end());
    } catch (const Json::parse_error &error) {
        throw Error(Kind::NotJson,
                    "The text is not JSON (error at byte " + std::to_string(error.byte) + ")");
    } catch (const Json::out_of_range &) {
        // The parser's one range failure: a number beyond the range of a double.
        throw Error(Kind::NotJson, "The text holds a number beyond the range of a double");
    }
}

} // namespace JsonReader
