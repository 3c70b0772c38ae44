/*
 * Checks JsonFields' lenient readers on JSON values built from text: parseInt, parseDouble and
 * parseString each take an object and a key and fall back when the key is missing, null or of an
 * unusable kind, or when the value is not an object at all. parseInt accepts whole numbers and
 * decimal digit text with one optional sign within 64 bits; parseDouble also takes fractions and
 * exponents but no infinity or NaN; parseString turns scalars and objects into their JSON text.
 * textForm writes a default-constructed Json as null.
 */
#include "json.h"
#include "json_fields.h"

#include <QTest>

// Fixtures are written as JSON text so that each row shows the exact kind of value.
static Json parsed(const QByteArray &text)
{
    // Any JSON text Json::parse accepts can stand at the top level, so rows can pass arrays and
    // bare strings too.
    return Json::parse(text.toStdString());
}

class TestJsonFields : public QObject {
    Q_OBJECT

private slots:
    void parseInt_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("expected");

        // The default is -1 throughout so that a fallback never looks like a read 0.
        QTest::newRow("number") << QByteArray(R"({"n": 12})") << qint64(12);
        QTest::newRow("text of digits") << QByteArray(R"({"n": "12"})") << qint64(12);
        QTest::newRow("negative number") << QByteArray(R"({"n": -12})") << qint64(-12);
        QTest::newRow("text with minus") << QByteArray(R"({"n": "-12"})") << qint64(-12);
        QTest::newRow("text with plus") << QByteArray(R"({"n": "+12"})") << qint64(12);
        // The smallest value is written as -9223372036854775807 - 1 because the literal
        // 9223372036854775808 does not fit in a signed 64-bit integer.
        QTest::newRow("smallest 64-bit text")
            << QByteArray(R"({"n": "-9223372036854775808"})") << qint64(-9223372036854775807LL - 1);
        // A number written with a fraction part is refused even when the fraction is zero.
        QTest::newRow("number with zero fraction") << QByteArray(R"({"n": 12.0})") << qint64(-1);
        QTest::newRow("number with fraction") << QByteArray(R"({"n": 12.5})") << qint64(-1);
        QTest::newRow("text with fraction") << QByteArray(R"({"n": "12.5"})") << qint64(-1);
        QTest::newRow("missing key") << QByteArray(R"({"m": 12})") << qint64(-1);
        QTest::newRow("null") << QByteArray(R"({"n": null})") << qint64(-1);
        QTest::newRow("empty text") << QByteArray(R"({"n": ""})") << qint64(-1);
        QTest::newRow("sign alone") << QByteArray(R"({"n": "-"})") << qint64(-1);
        QTest::newRow("two signs") << QByteArray(R"({"n": "+-12"})") << qint64(-1);
        QTest::newRow("surrounding blanks") << QByteArray(R"({"n": " 12 "})") << qint64(-1);
        QTest::newRow("trailing letters") << QByteArray(R"({"n": "12abc"})") << qint64(-1);
        QTest::newRow("non-ASCII digits") << QByteArray(R"({"n": "١٢"})") << qint64(-1);
        QTest::newRow("boolean") << QByteArray(R"({"n": true})") << qint64(-1);
        QTest::newRow("array") << QByteArray(R"({"n": [12]})") << qint64(-1);
        QTest::newRow("text beyond 64 bits")
            << QByteArray(R"({"n": "99999999999999999999"})") << qint64(-1);
        // A value beyond the 64-bit signed range is refused, not wrapped or clamped.
        QTest::newRow("unsigned number beyond 64-bit signed")
            << QByteArray(R"({"n": 18446744073709551615})") << qint64(-1);
        QTest::newRow("not an object") << QByteArray(R"([12])") << qint64(-1);
        QTest::newRow("top-level text") << QByteArray(R"("12")") << qint64(-1);
    }

    void parseInt()
    {
        QFETCH(QByteArray, json);
        QFETCH(qint64, expected);

        QCOMPARE(JsonFields::parseInt(parsed(json), "n", -1), expected);
    }

    void parseIntDefaultsToZero()
    {
        // With no third argument the fallback is 0.
        QCOMPARE(JsonFields::parseInt(parsed(R"({"n": "x"})"), "n"), 0);
    }

    void parseDouble_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<double>("expected");

        QTest::newRow("integer number") << QByteArray(R"({"n": 35000})") << 35000.0;
        QTest::newRow("text of digits") << QByteArray(R"({"n": "35000"})") << 35000.0;
        QTest::newRow("fraction number") << QByteArray(R"({"n": 12.5})") << 12.5;
        QTest::newRow("fraction text") << QByteArray(R"({"n": "12.5"})") << 12.5;
        QTest::newRow("negative text") << QByteArray(R"({"n": "-3.5"})") << -3.5;
        QTest::newRow("text with plus") << QByteArray(R"({"n": "+2"})") << 2.0;
        QTest::newRow("exponent text") << QByteArray(R"({"n": "1.5e3"})") << 1500.0;
        // 2^64 - 1 is rounded to the nearest double instead of being refused, unlike in parseInt.
        QTest::newRow("large unsigned number")
            << QByteArray(R"({"n": 18446744073709551615})") << 18446744073709551615.0;
        QTest::newRow("missing key") << QByteArray(R"({"m": 1})") << 0.0;
        QTest::newRow("null") << QByteArray(R"({"n": null})") << 0.0;
        QTest::newRow("letters") << QByteArray(R"({"n": "abc"})") << 0.0;
        QTest::newRow("empty text") << QByteArray(R"({"n": ""})") << 0.0;
        QTest::newRow("trailing letters") << QByteArray(R"({"n": "12.5k"})") << 0.0;
        QTest::newRow("two signs") << QByteArray(R"({"n": "+-2"})") << 0.0;
        QTest::newRow("boolean") << QByteArray(R"({"n": true})") << 0.0;
        // Text that a standard conversion would read as infinity, NaN or an overflowing value
        // still falls back to 0.
        QTest::newRow("infinity text is not an amount") << QByteArray(R"({"n": "inf"})") << 0.0;
        QTest::newRow("NaN text is not an amount") << QByteArray(R"({"n": "nan"})") << 0.0;
        QTest::newRow("text beyond double range") << QByteArray(R"({"n": "1e999"})") << 0.0;
        QTest::newRow("not an object") << QByteArray(R"([35000])") << 0.0;
    }

    void parseDouble()
    {
        QFETCH(QByteArray, json);
        QFETCH(double, expected);

        QCOMPARE(JsonFields::parseDouble(parsed(json), "n"), expected);
    }

    void parseString_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected");

        QTest::newRow("text unchanged") << QByteArray(R"({"n": "abc"})") << "abc";
        QTest::newRow("non-ASCII text") << QByteArray(R"({"n": "Đặt xe 🚗"})") << "Đặt xe 🚗";
        QTest::newRow("integer number") << QByteArray(R"({"n": 12})") << "12";
        QTest::newRow("fraction number") << QByteArray(R"({"n": 12.5})") << "12.5";
        QTest::newRow("true") << QByteArray(R"({"n": true})") << "true";
        QTest::newRow("false") << QByteArray(R"({"n": false})") << "false";
        // Objects come back as compact JSON in their written key order, not sorted.
        QTest::newRow("object as compact JSON")
            << QByteArray(R"({"n": {"b": 1, "a": "x"}})") << R"({"b":1,"a":"x"})";
        QTest::newRow("missing key") << QByteArray(R"({"m": "abc"})") << "";
        QTest::newRow("null") << QByteArray(R"({"n": null})") << "";
        QTest::newRow("not an object") << QByteArray(R"(["abc"])") << "";
    }

    void parseString()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);

        const QString text = JsonFields::parseString(parsed(json), "n");
        QCOMPARE(text, expected);
        // Missing and null keys give an empty but non-null string, which QCOMPARE alone would not
        // tell from a null one.
        QVERIFY(!text.isNull());
    }

    void parseStringOfInvalidUtf8InsideObject()
    {
        // Only built in code: the JSON reader rejects such bytes.
        Json object;
        // The two bytes are not valid UTF-8, so each becomes U+FFFD when the object is turned into
        // text.
        object["n"] = Json::object({{"a", std::string("\xC0\xAF")}});

        QCOMPARE(JsonFields::parseString(object, "n"),
                 QString::fromUtf16(u"{\"a\":\"\uFFFD\uFFFD\"}"));
    }

    // A default-constructed Json is null, and its text form is the word null.
    void textFormOfNull() { QCOMPARE(JsonFields::textForm(Json()), "null"); }
};

QTEST_GUILESS_MAIN(TestJsonFields)
#include "tst_json_fields.moc"
