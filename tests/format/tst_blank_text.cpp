/*
 * Checks that isNotEmpty is true only when the text holds a non-blank character, and that isEmpty
 * is its exact negation on every row.
 */
#include "blank_text.h"

#include <QTest>

class TestBlankText : public QObject {
    Q_OBJECT

private slots:
    void isNotEmpty_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("notEmpty");

        QTest::newRow("absent") << QString() << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("three blanks") << "   " << false;
        QTest::newRow("tabs and line breaks") << "\t\r\n" << false;
        // U+00A0 counts as blank, so blank here is wider than ASCII whitespace.
        QTest::newRow("no-break space") << QString(QChar(0x00A0)) << false;
        QTest::newRow("letter between blanks") << " a " << true;
        QTest::newRow("letter") << "a" << true;
    }

    void isNotEmpty()
    {
        QFETCH(QString, text);
        QFETCH(bool, notEmpty);

        QCOMPARE(::isNotEmpty(text), notEmpty);
        QCOMPARE(::isEmpty(text), !notEmpty);
    }
};

QTEST_GUILESS_MAIN(TestBlankText)
#include "tst_blank_text.moc"
