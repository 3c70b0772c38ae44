/*
 * Checks JsonReader::parse against size and depth limits, JSON syntax and strict UTF-8. Each
 * data-driven row gives an input, a byte limit and a depth limit. Accepted rows must dump back to
 * an exact compact form. Rejected rows must throw JsonReader::Error of the expected kind, with an
 * exact message that never contains the secret marker planted in the input. Both groups also
 * compare the reader's UTF-8 verdict with Qt's stateless decoder, so the two never disagree on
 * what counts as UTF-8.
 */
#include "json.h"
#include "json_reader.h"

#include <QStringDecoder>
#include <QTest>

using Kind = JsonReader::Error::Kind;
// Registers the error kind with Qt's meta-type system, so it can be a data column and be read back
// with QFETCH.
Q_DECLARE_METATYPE(Kind)

namespace {

// The expected messages assume these defaults are 8 MiB and 128 levels; the boundary rows test
// exactly at them and one past them.
constexpr qsizetype defaultBytes = JsonReader::defaultMaxBytes;
constexpr int defaultDepth = JsonReader::defaultMaxDepth;
// Rejected inputs carry it; no message may repeat it.
const QByteArray secret = "s3cr3t";

// Wraps inner in depth matching brackets, so arrays(3) gives [[[1]]], exactly three levels; depth
// 0 returns inner alone.
QByteArray arrays(int depth, const QByteArray &inner = "1")
{
    return QByteArray(depth, '[') + inner + QByteArray(depth, ']');
}

// Nests inner under depth objects keyed "a": objects(2) gives {"a":{"a":1}}, exactly two levels.
QByteArray objects(int depth, const QByteArray &inner = "1")
{
    return QByteArray("{\"a\":").repeated(depth) + inner + QByteArray(depth, '}');
}

// Builds a JSON string of exactly length bytes, both quotes included: text(5) is a quote, three
// a's and a quote. Callers pass at least 2.
QByteArray text(qsizetype length)
{
    return '"' + QByteArray(length - 2, 'a') + '"';
}

// Stateless mode keeps no partial sequence for later input, so a sequence cut off at the end of
// the bytes counts as an error.
bool clientDecoderFails(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    return decoder.hasError();
}

} // namespace

class TestJsonReader : public QObject {
    Q_OBJECT

private slots:
    void reads_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<qsizetype>("maxBytes");
        QTest::addColumn<int>("maxDepth");
        QTest::addColumn<QByteArray>("expected"); // compact form of the value read

        QTest::newRow("object keeps key order")
            << QByteArray("{\"b\": [1, \"x\"], \"a\": null}") << defaultBytes << defaultDepth
            << QByteArray("{\"b\":[1,\"x\"],\"a\":null}");
        // A scalar has no enclosing array or object, so it is accepted even with a depth limit of
        // 0.
        QTest::newRow("lone number is level 0")
            << QByteArray("12") << defaultBytes << 0 << QByteArray("12");
        QTest::newRow("surrounding white space")
            << QByteArray(" \t[1]\r\n") << defaultBytes << 1 << QByteArray("[1]");
        // The expected output lacks the three leading bytes, so a UTF-8 byte order mark is dropped
        // before parsing.
        QTest::newRow("byte order mark skipped")
            << QByteArray("\xEF\xBB\xBF{}") << defaultBytes << 1 << QByteArray("{}");
        QTest::newRow("arrays exactly at the default depth")
            << arrays(defaultDepth) << defaultBytes << defaultDepth << arrays(defaultDepth);
        QTest::newRow("objects exactly at the default depth")
            << objects(defaultDepth) << defaultBytes << defaultDepth << objects(defaultDepth);
        QTest::newRow("siblings do not add levels")
            << QByteArray("[[1],{\"a\":2},[3]]") << defaultBytes << 2
            << QByteArray("[[1],{\"a\":2},[3]]");
        // Brackets inside quoted text are not counted; the only real nesting is the array and its
        // one object, which is two levels.
        QTest::newRow("brackets inside a text do not count")
            << QByteArray("[\"[[{{\", {\"]]}}[[\": 1}]") << defaultBytes << 2
            << QByteArray("[\"[[{{\",{\"]]}}[[\":1}]");
        // The escaped quote does not end the string, so the brackets after it are still text and
        // the depth stays 1.
        QTest::newRow("escaped quote keeps the text open")
            << QByteArray("[\"\\\"[[[[\"]") << defaultBytes << 1 << QByteArray("[\"\\\"[[[[\"]");
        // Here the backslash escapes a backslash, so the next quote closes the string and [1] adds
        // a real second level; the matching reject row adds one level more.
        QTest::newRow("escaped backslash closes the text")
            << QByteArray("[\"\\\\\", [1]]") << defaultBytes << 2 << QByteArray("[\"\\\\\",[1]]");
        QTest::newRow("100000 brackets inside a text")
            << '"' + QByteArray(100000, '[') + '"' << defaultBytes << defaultDepth
            << '"' + QByteArray(100000, '[') + '"';
        // The input is 16 bytes: 2 braces, 3 for "a", 1 colon and 10 for the quoted digits. A
        // limit of 16 must admit it.
        QTest::newRow("exactly at a small size limit")
            << QByteArray("{\"a\":\"12345678\"}") << qsizetype(16) << 1
            << QByteArray("{\"a\":\"12345678\"}");
        QTest::newRow("exactly 8 MiB")
            << text(defaultBytes) << defaultBytes << defaultDepth << text(defaultBytes);
        QTest::newRow("two-, three- and four-byte characters")
            << QByteArray("[\"\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E\"]") << defaultBytes << 1
            << QByteArray("[\"\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E\"]");
        QTest::newRow("largest code point and a noncharacter")
            << QByteArray("\"\xF4\x8F\xBF\xBF\xEF\xBF\xBF\"") << defaultBytes << 0
            << QByteArray("\"\xF4\x8F\xBF\xBF\xEF\xBF\xBF\"");
    }

    void reads()
    {
        QFETCH(QByteArray, input);
        QFETCH(qsizetype, maxBytes);
        QFETCH(int, maxDepth);
        QFETCH(QByteArray, expected);

        Json value;
        try {
            value = JsonReader::parse(input, {maxBytes, maxDepth});
        } catch (const JsonReader::Error &error) {
            // Fails the row with the reader's own message, so the failure shows which check
            // refused the input.
            QFAIL(error.what());
        }
        // The compact dump drops white space and the byte order mark but keeps keys in the order
        // they were read.
        QCOMPARE(QByteArray::fromStdString(value.dump()), expected);
        QVERIFY(!clientDecoderFails(input));
    }

    void rejects_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<qsizetype>("maxBytes");
        QTest::addColumn<int>("maxDepth");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("message");

        // Seventeen bytes against a limit of 16; the text is otherwise valid, so only the size can
        // refuse it.
        QTest::newRow("one byte over a small size limit")
            << QByteArray("{\"a\":\"s3cr3t123\"}") << qsizetype(16) << 1 << Kind::TooLarge
            << "The text is larger than 16 bytes";
        QTest::newRow("one byte over 8 MiB")
            << text(defaultBytes + 1) << defaultBytes << defaultDepth << Kind::TooLarge
            << "The text is larger than 8 MiB";
        // The secret sits in the innermost string; the depth error must be raised without quoting
        // it.
        QTest::newRow("arrays one level over the default depth")
            << arrays(defaultDepth + 1, '"' + secret + '"') << defaultBytes << defaultDepth
            << Kind::TooDeep << "The text is nested deeper than 128 levels";
        QTest::newRow("objects one level over the default depth")
            << objects(defaultDepth + 1) << defaultBytes << defaultDepth << Kind::TooDeep
            << "The text is nested deeper than 128 levels";
        QTest::newRow("mixed arrays and objects one level over")
            << QByteArray("[{\"a\":[{\"b\":1}]}]") << defaultBytes << 3 << Kind::TooDeep
            << "The text is nested deeper than 3 levels";
        // The input is also unclosed, yet the expected kind is TooDeep: depth is reported rather
        // than the syntax error.
        QTest::newRow("100000 unclosed arrays")
            << QByteArray(100000, '[') << defaultBytes << defaultDepth << Kind::TooDeep
            << "The text is nested deeper than 128 levels";
        // Well formed but 100000 levels deep, at 600001 bytes, well within the byte limit.
        QTest::newRow("100000 closed objects")
            << objects(100000) << defaultBytes << defaultDepth << Kind::TooDeep
            << "The text is nested deeper than 128 levels";
        QTest::newRow("brackets after an escaped backslash count")
            << QByteArray("[\"\\\\\", [[1]]]") << defaultBytes << 2 << Kind::TooDeep
            << "The text is nested deeper than 2 levels";
        // Offsets are 1-based. The brace, key, colon, blanks and quoted value take 26 bytes, so
        // the stray x is byte 27.
        QTest::newRow("not JSON") << QByteArray("{\"access_token\": \"s3cr3t\" x}") << defaultBytes
                                  << defaultDepth << Kind::NotJson
                                  << "The text is not JSON (error at byte 27)";
        QTest::newRow("empty") << QByteArray() << defaultBytes << defaultDepth << Kind::NotJson
                               << "The text is not JSON (error at byte 1)";
        QTest::newRow("second value after the first")
            << QByteArray("{} \"s3cr3t\"") << defaultBytes << defaultDepth << Kind::NotJson
            << "The text is not JSON (error at byte 11)";
        QTest::newRow("unclosed object within the depth")
            << QByteArray("{\"pin\": \"s3cr3t\"") << defaultBytes << defaultDepth << Kind::NotJson
            << "The text is not JSON (error at byte 17)";
        // The explicit length keeps the NUL and what follows it. {"a":1} is 7 bytes, so the NUL is
        // byte 8.
        QTest::newRow("NUL byte after a whole value")
            << QByteArray("{\"a\":1}\0{\"s3cr3t\"", 17) << defaultBytes << defaultDepth
            << Kind::NotJson << "The text is not JSON (error at byte 8)";
        QTest::newRow("NUL byte inside a text")
            << QByteArray("[\"s3cr3t\0\"]", 11) << defaultBytes << defaultDepth << Kind::NotJson
            << "The text is not JSON (error at byte 9)";
        // 1e999 is valid JSON syntax but overflows a double, and the message must not name the key
        // that holds it.
        QTest::newRow("number beyond a double")
            << QByteArray("{\"s3cr3t\": 1e999}") << defaultBytes << defaultDepth << Kind::NotJson
            << "The text holds a number beyond the range of a double";
        // The brace, quoted key, colon and opening quote take 11 bytes, so the bad byte is 12.
        // Every UTF-8 row points at the first byte of the bad sequence.
        QTest::newRow("lone continuation byte")
            << QByteArray("{\"s3cr3t\":\"\x80\"}") << defaultBytes << defaultDepth << Kind::NotUtf8
            << "The text is not valid UTF-8 (error at byte 12)";
        QTest::newRow("overlong two-byte form of a slash")
            << QByteArray("{\"s3cr3t\":\"\xC0\xAF\"}") << defaultBytes << defaultDepth
            << Kind::NotUtf8 << "The text is not valid UTF-8 (error at byte 12)";
        QTest::newRow("overlong three-byte form")
            << QByteArray("{\"s3cr3t\":\"\xE0\x80\xAF\"}") << defaultBytes << defaultDepth
            << Kind::NotUtf8 << "The text is not valid UTF-8 (error at byte 12)";
        QTest::newRow("encoded surrogate")
            << QByteArray("{\"s3cr3t\":\"\xED\xA0\x80\"}") << defaultBytes << defaultDepth
            << Kind::NotUtf8 << "The text is not valid UTF-8 (error at byte 12)";
        QTest::newRow("code point beyond U+10FFFF")
            << QByteArray("{\"s3cr3t\":\"\xF4\x90\x80\x80\"}") << defaultBytes << defaultDepth
            << Kind::NotUtf8 << "The text is not valid UTF-8 (error at byte 12)";
        QTest::newRow("sequence cut by a quote")
            << QByteArray("{\"s3cr3t\":\"\xE2\x82\"}") << defaultBytes << defaultDepth
            << Kind::NotUtf8 << "The text is not valid UTF-8 (error at byte 12)";
        // The string is never closed, yet NotUtf8 is reported at byte 8, where the cut sequence
        // starts.
        QTest::newRow("sequence cut by the end")
            << QByteArray("\"s3cr3t\xF0\x9D\x84") << defaultBytes << defaultDepth << Kind::NotUtf8
            << "The text is not valid UTF-8 (error at byte 8)";
        // This byte stands outside any string and would also be a syntax error; the expected kind
        // shows the UTF-8 check is reported first.
        QTest::newRow("byte that never occurs in UTF-8")
            << QByteArray("[\"s3cr3t\", \xFF]") << defaultBytes << defaultDepth << Kind::NotUtf8
            << "The text is not valid UTF-8 (error at byte 12)";
        QTest::newRow("malformed byte after a backslash")
            << QByteArray("[\"s3cr3t\\\xC3\"]") << defaultBytes << defaultDepth << Kind::NotUtf8
            << "The text is not valid UTF-8 (error at byte 10)";
    }

    void rejects()
    {
        QFETCH(QByteArray, input);
        QFETCH(qsizetype, maxBytes);
        QFETCH(int, maxDepth);
        QFETCH(Kind, kind);
        QFETCH(QString, message);

        try {
            JsonReader::parse(input, {maxBytes, maxDepth});
            QFAIL("read without an error");
        } catch (const JsonReader::Error &error) {
            QCOMPARE(error.kind(), kind);
            QCOMPARE(QString::fromUtf8(error.what()), message);
            // Checked on every row, even where the input holds no secret.
            QVERIFY(!QByteArray(error.what()).contains(secret));
        }
        // Qt's decoder must fail exactly on the NotUtf8 rows. Every other rejected input, NUL
        // bytes and deep nesting included, is valid UTF-8.
        QCOMPARE(clientDecoderFails(input), kind == Kind::NotUtf8);
    }
};

QTEST_GUILESS_MAIN(TestJsonReader)
#include "tst_json_reader.moc"
