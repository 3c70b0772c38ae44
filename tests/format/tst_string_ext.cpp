/*
 * Checks the helpers from string_ext.h. StringExt::toDateWithFormat reads only the zero-padded
 * pattern 2024-12-26 08:15:30 as local time and gives nullopt for the variants listed.
 * StringExt::reverse reverses UTF-16 code units. StringExt::decodeBase64 takes Base64 written
 * backwards, padding first, and must yield valid UTF-8 text or throw StringExt::DecodeError. The
 * free functions isNotEmpty and isEmpty treat text made only of white space as empty.
 */
#include "string_ext.h"

#include <QTest>

class TestStringExt : public QObject {
    Q_OBJECT

private slots:
    void toDateWithFormat_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected"); // invalid stands for absent

        QTest::newRow("midnight") << "2024-12-26 00:00:00"
                                  << QDateTime(QDate(2024, 12, 26), QTime(0, 0));
        QTest::newRow("last second of a day")
            << "2025-01-25 23:59:59" << QDateTime(QDate(2025, 1, 25), QTime(23, 59, 59));
        QTest::newRow("leap day") << "2024-02-29 08:15:30"
                                  << QDateTime(QDate(2024, 2, 29), QTime(8, 15, 30));
        QTest::newRow("absent text") << QString() << QDateTime();
        QTest::newRow("empty text") << "" << QDateTime();
        QTest::newRow("day first with slashes") << "26/12/2024" << QDateTime();
        QTest::newRow("ISO T separator") << "2024-12-26T08:15:00" << QDateTime();
        QTest::newRow("trailing zone mark") << "2024-12-26 08:15:00Z" << QDateTime();
        QTest::newRow("leading blank") << " 2024-12-26 08:15:00" << QDateTime();
        QTest::newRow("without seconds") << "2024-12-26 08:15" << QDateTime();
        // Every field needs its full width: four digits for the year and two for each other field.
        QTest::newRow("single-digit fields") << "2024-1-2 3:04:05" << QDateTime();
        QTest::newRow("blank-padded month") << "2024- 1-26 08:15:00" << QDateTime();
        QTest::newRow("signed field") << "2024-+1-26 08:15:00" << QDateTime();
        QTest::newRow("non-ASCII digits") << "٢٠٢٤-12-26 08:15:00" << QDateTime();
        // Field values that are each in range but form no real date are refused, as are hour 24
        // and minute 60.
        QTest::newRow("30 February") << "2024-02-30 00:00:00" << QDateTime();
        QTest::newRow("month 13") << "2024-13-01 00:00:00" << QDateTime();
        QTest::newRow("hour 24") << "2024-12-26 24:00:00" << QDateTime();
        QTest::newRow("minute 60") << "2024-12-26 23:60:00" << QDateTime();
        // Year 0 matches the pattern but is still refused.
        QTest::newRow("year 0") << "0000-01-01 00:00:00" << QDateTime();
    }

    void toDateWithFormat()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);

        const auto dateTime = StringExt::toDateWithFormat(text);
        QCOMPARE(dateTime.has_value(), expected.isValid());
        if (dateTime) {
            QCOMPARE(*dateTime, expected);
            // The result must carry local time, not UTC or an offset.
            QCOMPARE(dateTime->timeSpec(), Qt::LocalTime);
        }
    }

    void reverse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        QTest::newRow("letters") << "abc"
                                 << "cba";
        QTest::newRow("empty") << ""
                               << "";
        // U+1F600 is the surrogate pair D83D DE00. Reversing code units swaps the pair, so the low
        // surrogate comes first.
        QTest::newRow("code units, not characters") << QString::fromUtf16(u"a\U0001F600")
                                                    << QString::fromUtf16(u"\xDE00\xD83D"
                                                                          u"a");
    }

    void reverse()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);

        QCOMPARE(StringExt::reverse(text), expected);
    }

    void decodeBase64_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        QTest::newRow("address") << "pBXYvQ3clRnLlxGctFGel9yL6MHc0RHa"
                                 << "https://example.test/api";
        // Reversed, "==QQ" is "QQ==", the standard Base64 for "A".
        QTest::newRow("padding reversed to the front") << "==QQ"
                                                       << "A";
        QTest::newRow("UTF-8 text") << "uNquh/GarBSagOMV"
                                    << "Tài khoản";
        QTest::newRow("empty") << ""
                               << "";
    }

    void decodeBase64()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);

        const QString plain = StringExt::decodeBase64(text);
        QCOMPARE(plain, expected);
        // Even empty input must give an empty, non-null string.
        QVERIFY(!plain.isNull());
    }

    void decodeBase64Rejects_data()
    {
        QTest::addColumn<QString>("text");

        // Padding at the end means the text was not reversed.
        QTest::newRow("not reversed") << "QUJD=";
        QTest::newRow("missing padding") << "QQ";
        QTest::newRow("short padding") << "=QQ";
        QTest::newRow("too much padding") << "===Q";
        QTest::newRow("padding inside") << "==QQ==QQ";
        QTest::newRow("character outside the alphabet") << "DJ*Q";
        QTest::newRow("URL-safe alphabet") << "=8_-";
        QTest::newRow("blank inside") << "DJ UQ===";
        QTest::newRow("non-ASCII character") << "DJUÀ";
        // These last rows decode to bytes that are not valid UTF-8, so the text decoding after
        // Base64 must be strict as well.
        QTest::newRow("overlong UTF-8") << "=8Kw";
        QTest::newRow("truncated UTF-8 sequence") << "=Io4";
        QTest::newRow("UTF-8 encoded surrogate") << "ACa7";
    }

    void decodeBase64Rejects()
    {
        QFETCH(QString, text);

        // Each row must throw DecodeError rather than return some string.
        QVERIFY_THROWS_EXCEPTION(StringExt::DecodeError, StringExt::decodeBase64(text));
    }

    void isNotEmpty_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("notEmpty");

        QTest::newRow("absent") << QString() << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("three blanks") << "   " << false;
        QTest::newRow("tabs and line breaks") << "\t\r\n" << false;
        // U+00A0 counts as blank as well.
        QTest::newRow("no-break space") << QString(QChar(0x00A0)) << false;
        QTest::newRow("letter between blanks") << " a " << true;
        QTest::newRow("letter") << "a" << true;
    }

    void isNotEmpty()
    {
        QFETCH(QString, text);
        QFETCH(bool, notEmpty);

        QCOMPARE(::isNotEmpty(text), notEmpty);
        // isEmpty must be the exact negation of isNotEmpty on every row.
        QCOMPARE(::isEmpty(text), !notEmpty);
    }
};

QTEST_GUILESS_MAIN(TestStringExt)
#include "tst_string_ext.moc"
