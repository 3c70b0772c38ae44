/*
 * Tests AllowancePace::of, which takes a period's start, end, today, spent and cap. It returns the
 * period length, days elapsed and days left, the money left per day, a straight-line projection to
 * the period's end with its overshoot, and a warning level with a whole-number percent used. Today
 * counts in both elapsed and left, so elapsed + left = periodDays + 1 (15 + 16 = 30 + 1).
 */
#include "allowance_pace.h"

#include <QTest>

using Level = AllowancePace::Level;
// Declared as metatypes so QTest columns can hold the level and optional doubles.
Q_DECLARE_METATYPE(Level)
Q_DECLARE_METATYPE(std::optional<double>)

class TestAllowancePace : public QObject {
    Q_OBJECT

private slots:
    void pace_data()
    {
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<double>("spent");
        QTest::addColumn<double>("cap");
        QTest::addColumn<int>("periodDays");
        QTest::addColumn<int>("elapsed");
        QTest::addColumn<int>("left");
        QTest::addColumn<std::optional<double>>("leftPerDay");
        QTest::addColumn<double>("projected");
        QTest::addColumn<std::optional<double>>("overshoot");

        const QDate nov26(2026, 11, 26);
        // Projection is spent ÷ elapsed × periodDays. Here 100,000 ÷ 1 × 30 = 3,000,000, which
        // equals the cap, so there is no overshoot. Overshoot appears only above the cap.
        QTest::newRow("first day: the whole period ahead")
            << nov26 << nov26 << 100000.0 << 3000000.0 << 30 << 1 << 30
            << std::optional(2900000.0 / 30) << 3000000.0 << std::optional<double>();
        QTest::newRow("the 25th: one day left, the pace is the spending")
            << nov26 << QDate(2026, 12, 25) << 2500000.0 << 3000000.0 << 30 << 30 << 1
            << std::optional(500000.0) << 2500000.0 << std::optional<double>();
        // The pace is (3,000,000 − 2,000,000) ÷ 16 per day. The projection is 2,000,000 ÷ 15 × 30
        // = 4,000,000, which overshoots by 1,000,000.
        QTest::newRow("mid-period on pace to pass the cap")
            << nov26 << QDate(2026, 12, 10) << 2000000.0 << 3000000.0 << 30 << 15 << 16
            << std::optional(1000000.0 / 16) << 4000000.0 << std::optional(1000000.0);
        // 26 January to 25 February: 31 days; in a leap year the same.
        QTest::newRow("February period")
            << QDate(2027, 1, 26) << QDate(2027, 2, 25) << 3100000.0 << 4000000.0 << 31 << 31
            << 1 << std::optional(900000.0) << 3100000.0 << std::optional<double>();
        // 26 February to 25 March: 28 days, 29 in a leap year.
        QTest::newRow("period after February")
            << QDate(2027, 2, 26) << QDate(2027, 3, 11) << 1400000.0 << 3000000.0 << 28 << 14
            << 15 << std::optional(1600000.0 / 15) << 2800000.0 << std::optional<double>();
        // The projection is written as the same expression, 1,400,000 ÷ 15 × 29, so the double
        // compares exactly.
        QTest::newRow("period after a leap February")
            << QDate(2028, 2, 26) << QDate(2028, 3, 11) << 1400000.0 << 3000000.0 << 29 << 15
            << 15 << std::optional(1600000.0 / 15) << 1400000.0 / 15 * 29
            << std::optional<double>();
        // From 26 December to 1 January is 7 days counted inclusive. 700,000 ÷ 7 × 31 = 3,100,000,
        // which is 100,000 over.
        QTest::newRow("across the year change")
            << QDate(2026, 12, 26) << QDate(2027, 1, 1) << 700000.0 << 3000000.0 << 31 << 7
            << 25 << std::optional(2300000.0 / 25) << 3100000.0 << std::optional(100000.0);
        // With nothing left there is no per-day pace, even though 16 days remain. 150,000 ÷ 15 ×
        // 30 = 300,000 is all overshoot.
        QTest::newRow("a cap of 0: nothing left, any spending projects over")
            << nov26 << QDate(2026, 12, 10) << 150000.0 << 0.0 << 30 << 15 << 16
            << std::optional<double>() << 300000.0 << std::optional(300000.0);
        QTest::newRow("spent over the cap: nothing left")
            << nov26 << QDate(2026, 12, 10) << 3500000.0 << 3000000.0 << 30 << 15 << 16
            << std::optional<double>() << 7000000.0 << std::optional(4000000.0);
        // Nothing spent projects 0. The whole cap is spread over the 16 days left.
        QTest::newRow("nothing spent") << nov26 << QDate(2026, 12, 10) << 0.0 << 3000000.0 << 30
                                       << 15 << 16 << std::optional(3000000.0 / 16) << 0.0
                                       << std::optional<double>();
    }

    void pace()
    {
        QFETCH(QDate, start);
        QFETCH(QDate, today);
        QFETCH(double, spent);
        QFETCH(double, cap);
        // The period ends one month after its start, less a day: 26 November gives 25 December.
        const QDate end = start.addMonths(1).addDays(-1);
        const AllowancePace pace = AllowancePace::of(start, end, today, spent, cap);
        QTEST(pace.periodDays, "periodDays");
        QTEST(pace.elapsedDays, "elapsed");
        QTEST(pace.daysLeft, "left");
        QFETCH(std::optional<double>, leftPerDay);
        QCOMPARE(pace.leftPerDay.has_value(), leftPerDay.has_value());
        // The values are compared only when one is expected, since having a value was already
        // checked.
        if (leftPerDay)
            QCOMPARE(*pace.leftPerDay, *leftPerDay);
        QTEST(pace.projected, "projected");
        QFETCH(std::optional<double>, overshoot);
        QCOMPARE(pace.projectedOvershoot.has_value(), overshoot.has_value());
        if (overshoot)
            QCOMPARE(*pace.projectedOvershoot, *overshoot);
    }

    void levels_data()
    {
        QTest::addColumn<double>("spent");
        QTest::addColumn<double>("cap");
        QTest::addColumn<Level>("level");
        QTest::addColumn<int>("percent"); // -1: none

        // Percent is truncated, not rounded: 79.9 % gives 79, and 89.99 % gives 89.
        QTest::newRow("79.9 %") << 799000.0 << 1000000.0 << Level::Normal << 79;
        QTest::newRow("80 %") << 800000.0 << 1000000.0 << Level::Past80 << 80;
        QTest::newRow("89.99 %") << 899900.0 << 1000000.0 << Level::Past80 << 89;
        QTest::newRow("90 %") << 900000.0 << 1000000.0 << Level::Past90 << 90;
        // Spending exactly the cap is still Past90. Only an amount above the cap is Over, and its
        // percent stops at 100.
        QTest::newRow("exactly the cap") << 1000000.0 << 1000000.0 << Level::Past90 << 100;
        QTest::newRow("a đồng over") << 1000001.0 << 1000000.0 << Level::Over << 100;
        // With a cap of 0 there is no percent. Nothing spent stays Normal, and any spending is
        // Over.
        QTest::newRow("cap 0, nothing spent") << 0.0 << 0.0 << Level::Normal << -1;
        QTest::newRow("cap 0, something spent") << 1.0 << 0.0 << Level::Over << -1;
    }

    void levels()
    {
        QFETCH(double, spent);
        QFETCH(double, cap);
        QFETCH(int, percent);
        const QDate start(2026, 11, 26);
        // The dates are fixed, so only spent and cap change the level.
        const AllowancePace pace =
            AllowancePace::of(start, QDate(2026, 12, 25), QDate(2026, 12, 1), spent, cap);
        QTEST(pace.level, "level");
        // -1 stands in for "no percent", matching the column's convention.
        QCOMPARE(pace.percentUsed.value_or(-1), percent);
    }
};

QTEST_GUILESS_MAIN(TestAllowancePace)
#include "tst_allowance_pace.moc"
