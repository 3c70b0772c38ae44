/*
 * Pins down Money::format for amounts in dong. Thousands are grouped with full stops, at most one
 * decimal follows a comma, and đ is appended. NaN and infinities pass through as text. Halves
 * round away from zero, and a sign is kept only when the rounded result is not zero.
 */
#include "money.h"

#include <QTest>

#include <limits>

class TestMoney : public QObject {
    Q_OBJECT

private slots:
    void format_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("expected");

        QTest::newRow("millions grouped by full stops") << 2000000.0 << "2.000.000đ";
        QTest::newRow("thousands") << 45500.0 << "45.500đ";
        QTest::newRow("one decimal after a comma") << 1234.56 << "1.234,6đ";
        QTest::newRow("below a thousand, no separator") << 999.0 << "999đ";
        QTest::newRow("exactly a thousand") << 1000.0 << "1.000đ";
        QTest::newRow("half a dong on a million") << 1000000.5 << "1.000.000,5đ";
        QTest::newRow("zero") << 0.0 << "0đ";
        QTest::newRow("negative") << -150000.0 << "-150.000đ";
        QTest::newRow("fraction rounding to a whole number drops the mark") << 999.96 << "1.000đ";
        QTest::newRow("half rounds up") << 0.25 << "0,3đ";
        QTest::newRow("negative half rounds away from zero") << -0.25 << "-0,3đ";
        // As a double, 1.15 lies slightly below 1.15, so rounding the binary value would give 1,1.
        // The expected 1,2 shows that the shortest decimal digits are rounded.
        QTest::newRow("shortest decimal form rounds, not the binary value") << 1.15 << "1,2đ";
        QTest::newRow("negative zero has no sign") << -0.0 << "0đ";
        QTest::newRow("negative amount rounding to zero has no sign") << -0.04 << "0đ";
        QTest::newRow("negative amount rounding to a tenth keeps its sign") << -0.05 << "-0,1đ";
        QTest::newRow("not a number stays visible")
            << std::numeric_limits<double>::quiet_NaN() << "NaNđ";
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "∞đ";
        QTest::newRow("negative infinity keeps its sign")
            << -std::numeric_limits<double>::infinity() << "-∞đ";
    }

    void format()
    {
        QFETCH(double, amount);
        QFETCH(QString, expected);

        QCOMPARE(Money::format(amount), expected);
    }
};

QTEST_GUILESS_MAIN(TestMoney)
#include "tst_money.moc"
