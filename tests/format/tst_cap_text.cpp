/*
 * Checks CapText::read, which turns typed or pasted amount text into a whole number of đồng, or
 * refuses it with an empty optional. The table pins the accepted shape: digits with optional
 * groups of three, separated throughout by dots or throughout by single blanks, with blanks around
 * them and an optional đồng sign after.
 */
#include "cap_text.h"

#include <QTest>
#include <QVariant>

class TestCapText : public QObject {
    Q_OBJECT

private slots:
    void read_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("cap"); // invalid: refused

        QTest::newRow("digits") << "1500000" << QVariant(1500000.0);
        QTest::newRow("blanks around") << "  2500000 \t" << QVariant(2500000.0);
        // A dot only ever separates groups of three digits and is never read as a decimal point,
        // so "2.5" and "2.500.00" fail the group rule instead of giving fractions.
        QTest::newRow("grouped with dots") << "2.500.000" << QVariant(2500000.0);
        QTest::newRow("grouped with blanks") << "2 500 000" << QVariant(2500000.0);
        QTest::newRow("grouped with no-break blanks, as pasted")
            << u"2\u00A0500\u202F000"_qs << QVariant(2500000.0);
        QTest::newRow("as the program writes amounts") << "8.566.000đ" << QVariant(8566000.0);
        QTest::newRow("đồng sign after a blank") << "1 500 000 ₫" << QVariant(1500000.0);
        QTest::newRow("one group") << "2.500" << QVariant(2500.0);
        QTest::newRow("leading zeros") << "007" << QVariant(7.0);
        QTest::newRow("zero") << "0" << QVariant(0.0);
        // Fifteen digits is the limit: every such whole number lies below 2^53 and is held exactly
        // in a double, while sixteen digits are refused by count even though this particular value
        // would be exact.
        QTest::newRow("fifteen digits") << "999.999.999.999.999" << QVariant(999999999999999.0);
        QTest::newRow("sixteen digits: beyond what is held exactly")
            << "1.000.000.000.000.000" << QVariant();
        QTest::newRow("a fraction of a đồng") << "2.5" << QVariant();
        QTest::newRow("decimal point then zeros") << "2500000.00" << QVariant();
        QTest::newRow("group of two") << "2.50" << QVariant();
        QTest::newRow("last group of two") << "2.500.00" << QVariant();
        QTest::newRow("group of four") << "2.5000" << QVariant();
        QTest::newRow("first group of four") << "2500.000" << QVariant();
        QTest::newRow("trailing separator") << "2.500." << QVariant();
        QTest::newRow("dots and blanks mixed") << "2.500 000" << QVariant();
        QTest::newRow("two blanks between groups") << "2  500" << QVariant();
        QTest::newRow("thousands with commas") << "1,500,000" << QVariant();
        QTest::newRow("a word for millions") << "15tr" << QVariant();
        QTest::newRow("a word for millions, with a fraction") << "1.5tr" << QVariant();
        QTest::newRow("sign") << "-1500000" << QVariant();
        QTest::newRow("plus sign") << "+1500000" << QVariant();
        QTest::newRow("exponent") << "1.5E6" << QVariant();
        QTest::newRow("empty") << "" << QVariant();
        QTest::newRow("blank") << "   " << QVariant();
        QTest::newRow("letters") << "abc" << QVariant();
        QTest::newRow("hexadecimal") << "0x10" << QVariant();
        QTest::newRow("infinity") << "Infinity" << QVariant();
        QTest::newRow("other digits") << u"\u0661\u0662"_qs << QVariant();
        QTest::newRow("đồng sign alone") << "đ" << QVariant();
    }

    void read()
    {
        QFETCH(QString, text);
        QFETCH(QVariant, cap);
        const std::optional<double> read = CapText::read(text);
        // An invalid QVariant in the row means the text must be refused, so whether a value is
        // present is compared before the value itself.
        QCOMPARE(read.has_value(), cap.isValid());
        if (read)
            QCOMPARE(*read, cap.toDouble());
    }
};

// QTEST_APPLESS_MAIN creates no application object; CapText::read runs without one.
QTEST_APPLESS_MAIN(TestCapText)
#include "tst_cap_text.moc"
