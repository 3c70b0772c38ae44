/*
 * Checks the reversed-Base64 text helpers through data-driven QTest slots: each _data slot fills a
 * table and its partner slot fetches one row at a time. reverse is checked on UTF-16 code units,
 * decodeReversed on text whose decoded bytes are UTF-8, and decodeReversedRejects on inputs that
 * must throw Base64Text::DecodeError instead of returning partial text.
 */
#include "base64_text.h"

#include <QTest>

class TestBase64Text : public QObject {
    Q_OBJECT

private slots:
    void reverse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        QTest::newRow("letters") << "abc"
                                 << "cba";
        QTest::newRow("empty") << ""
                               << "";
        // U+1F600 is held as a surrogate pair, so reversing code units puts the low surrogate
        // before the high one and leaves no valid character.
        QTest::newRow("code units, not characters") << QString::fromUtf16(u"a\U0001F600")
                                                    << QString::fromUtf16(u"\xDE00\xD83D"
                                                                          u"a");
    }

    void reverse()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);

        QCOMPARE(Base64Text::reverse(text), expected);
    }

    void decodeReversed_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        QTest::newRow("address") << "pBXYvQ3clRnLlxGctFGel9yL6MHc0RHa"
                                 << "https://example.test/api";
        QTest::newRow("padding reversed to the front") << "==QQ"
                                                       << "A";
        QTest::newRow("UTF-8 text") << "uNquh/GarBSagOMV"
                                    << "Tài khoản";
        QTest::newRow("empty") << ""
                               << "";
    }

    void decodeReversed()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);

        const QString plain = Base64Text::decodeReversed(text);
        QCOMPARE(plain, expected);
        // The empty row must give an empty but non-null string; QCOMPARE alone would pass a null
        // one, since a null QString compares equal to an empty one.
        QVERIFY(!plain.isNull());
    }

    void decodeReversedRejects_data()
    {
        QTest::addColumn<QString>("text");

        // Rows from here on cover padding placement and count, characters outside the standard
        // alphabet, blanks, and decoded bytes that are not well-formed UTF-8; each one must throw.
        QTest::newRow("not reversed") << "QUJD=";
        QTest::newRow("missing padding") << "QQ";
        QTest::newRow("short padding") << "=QQ";
        QTest::newRow("too much padding") << "===Q";
        QTest::newRow("padding inside") << "==QQ==QQ";
        QTest::newRow("character outside the alphabet") << "DJ*Q";
        QTest::newRow("URL-safe alphabet") << "=8_-";
        QTest::newRow("blank inside") << "DJ UQ===";
        QTest::newRow("non-ASCII character") << "DJUÀ";
        QTest::newRow("overlong UTF-8") << "=8Kw";
        QTest::newRow("truncated UTF-8 sequence") << "=Io4";
        QTest::newRow("UTF-8 encoded surrogate") << "ACa7";
    }

    void decodeReversedRejects()
    {
        QFETCH(QString, text);

        QVERIFY_THROWS_EXCEPTION(Base64Text::DecodeError, Base64Text::decodeReversed(text));
    }
};

QTEST_GUILESS_MAIN(TestBase64Text)
#include "tst_base64_text.moc"
