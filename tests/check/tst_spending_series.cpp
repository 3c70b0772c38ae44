/*
 * Checks SpendingSeries::of, which turns per-service order lists, a period, the current time and a
 * cap into stacked step bands for a chart. Each data row gives the orders, `now` and the cap, then
 * the expected band tops as (day offset, running amount) points, the per-service totals, today's
 * day offset, the chart height and the month-end projection. series() builds every row against the
 * same 30-day period and compares each field. A null `projected` stands both for no projection and
 * for `now` lying outside the period.
 */
#include "spending_series.h"

#include <QTest>

using Tops = QList<QList<QPointF>>;
using Services = QList<SpendingSeries::ServiceOrders>;
// Needed so the list of services can be a QTest column and be read back with QFETCH.
Q_DECLARE_METATYPE(Services)

namespace {

// The period from 26 November to 25 December 2026: 30 days.
const QDateTime periodStart(QDate(2026, 11, 26), QTime(0, 0));
const QDateTime periodEnd(QDate(2026, 12, 25), QTime(23, 59, 59));

// Only the creation time and total are set; every other OrderRecord field keeps its default.
OrderRecord order(const QDateTime &at, double amount)
{
    OrderRecord record;
    record.createdDate = at;
    record.total = amount;
    return record;
}

// The day is a whole-day offset from midnight at the period's start, so onDay(2, …) shows up at x
// = 2 in the expected tops.
OrderRecord onDay(int day, double amount)
{
    return order(periodStart.addDays(day), amount);
}

} // namespace

class TestSpendingSeries : public QObject {
    Q_OBJECT

private slots:
    void series_data()
    {
        QTest::addColumn<Services>("services");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<double>("cap");
        QTest::addColumn<Tops>("tops");
        QTest::addColumn<QList<double>>("totals");
        QTest::addColumn<double>("today");
        QTest::addColumn<double>("highest");
        // The month-end projection; none (null) outside the period.
        QTest::addColumn<QVariant>("projected");

        // 5 December is the period's 10th day of 30: the pace triples what is spent.
        const QDateTime noon10(QDate(2026, 12, 5), QTime(12, 0));
        // Noon on 5 December is 9.5 days after midnight on 26 November, so every band runs flat to
        // x = 9.5. The cap exceeds anything spent, so the height is the cap.
        QTest::newRow("no orders: flat bands to today, the cap sets the height")
            << Services{{"T", {}}, {"F", {}}} << noon10 << 1000000.0
            << Tops{{{0, 0}, {9.5, 0}}, {{0, 0}, {9.5, 0}}} << QList<double>{0, 0} << 9.5
            << 1000000.0 << QVariant(0.0);
        // The second band stacks on the first: P's 5000 rises at day 1, T's 10000 lifts it to
        // 15000 at day 2 and T's 20000 to 35000 at day 4. The projection is the combined 35000
        // times 3.
        QTest::newRow("one step per order, stacked in the services' order")
            << Services{{"T", {onDay(2, 10000), onDay(4, 20000)}}, {"P", {onDay(1, 5000)}}}
            << noon10 << 1000000.0
            << Tops{{{0, 0}, {2, 0}, {2, 10000}, {4, 10000}, {4, 30000}, {9.5, 30000}},
                    {{0, 0},
                     {1, 0},
                     {1, 5000},
                     {2, 5000},
                     {2, 15000},
                     {4, 15000},
                     {4, 35000},
                     {9.5, 35000}}}
            << QList<double>{30000, 5000} << 9.5 << 1000000.0 << QVariant(105000.0);
        // Six hours is 0.25 of a day, so the 3000 order is placed before the day-3 order although
        // it is listed after it. The projection is 10000 times 3.
        QTest::newRow("orders out of time order are put in order; the hour counts")
            << Services{{"F", {onDay(3, 7000), order(periodStart.addSecs(6 * 3600), 3000)}}}
            << noon10 << 1000000.0
            << Tops{{{0, 0}, {0.25, 0}, {0.25, 3000}, {3, 3000}, {3, 10000}, {9.5, 10000}}}
            << QList<double>{10000} << 9.5 << 1000000.0 << QVariant(30000.0);
        // An answer may carry its own offset: the order still falls at its local hour.
        const QDateTime sixLocal = periodStart.addSecs(6 * 3600);
        // Both times are the same instants as sixLocal and one day later, only expressed with
        // other offsets, and they are expected at 0.25 and 1.25.
        QTest::newRow("a time given with another offset counts at its local hour")
            << Services{{"P", {order(sixLocal.toOffsetFromUtc(-5 * 3600), 3000),
                               order(sixLocal.addDays(1).toUTC(), 2000)}}}
            << noon10 << 1000000.0
            << Tops{{{0, 0}, {0.25, 0}, {0.25, 3000}, {1.25, 3000}, {1.25, 5000}, {9.5, 5000}}}
            << QList<double>{5000} << 9.5 << 1000000.0 << QVariant(15000.0);
        // createdDate stays a null QDateTime, and the 50000 is expected to appear in no total.
        OrderRecord undated;
        undated.total = 50000;
        // The order from the day before is moved to x = 0, which gives a vertical step at the very
        // start of the band.
        QTest::newRow("an undated order is left out, one before the period counts at its start")
            << Services{{"T", {undated, order(periodStart.addDays(-1), 4000)}}} << noon10
            << 1000000.0 << Tops{{{0, 0}, {0, 0}, {0, 4000}, {9.5, 4000}}}
            << QList<double>{4000} << 9.5 << 1000000.0 << QVariant(12000.0);
        // The stacked total of 1,200,000 passes the cap and becomes the height, while the
        // 3,600,000 projection does not raise it.
        QTest::newRow("over the cap: the total sets the height, not the projection")
            << Services{{"T", {onDay(1, 800000)}}, {"F", {onDay(2, 400000)}}} << noon10
            << 1000000.0
            << Tops{{{0, 0}, {1, 0}, {1, 800000}, {9.5, 800000}},
                    {{0, 0}, {1, 0}, {1, 800000}, {2, 800000}, {2, 1200000}, {9.5, 1200000}}}
            << QList<double>{800000, 400000} << 9.5 << 1200000.0 << QVariant(3600000.0);
        // Day 12 lies beyond today's 9.5, so the band ends at x = 12 with a repeated last point.
        // Its 9000 still counts toward the 27000 projection.
        QTest::newRow("an order stamped after now still ends its band")
            << Services{{"T", {onDay(12, 9000)}}} << noon10 << 1000000.0
            << Tops{{{0, 0}, {12, 0}, {12, 9000}, {12, 9000}}} << QList<double>{9000} << 9.5
            << 1000000.0 << QVariant(27000.0);
        // 18:00 on 25 December is 29.75 days in, so the pace factor is 1.
        QTest::newRow("on the period's last evening the projection is what is spent")
            << Services{{"T", {onDay(3, 6000)}}}
            << QDateTime(QDate(2026, 12, 25), QTime(18, 0)) << 1000000.0
            << Tops{{{0, 0}, {3, 0}, {3, 6000}, {29.75, 6000}}} << QList<double>{6000} << 29.75
            << 1000000.0 << QVariant(6000.0);
        // Even with a zero cap the height is the 6000 spent, and today is clamped to the period's
        // full 30 days.
        QTest::newRow("a past period: bands to its end, no today, no projection")
            << Services{{"T", {onDay(3, 6000)}}} << QDateTime(QDate(2027, 1, 2), QTime(8, 0))
            << 0.0 << Tops{{{0, 0}, {3, 0}, {3, 6000}, {30, 6000}}} << QList<double>{6000}
            << 30.0 << 6000.0 << QVariant();
        // One minute before the start gives today = 0 and a flat band across all 30 days.
        QTest::newRow("a period not yet begun: no today, no projection")
            << Services{{"T", {}}} << periodStart.addSecs(-60) << 0.0
            << Tops{{{0, 0}, {30, 0}}} << QList<double>{0} << 0.0 << 0.0 << QVariant();
    }

    void series()
    {
        QFETCH(Services, services);
        QFETCH(QDateTime, now);
        QFETCH(double, cap);
        QFETCH(Tops, tops);
        QFETCH(QList<double>, totals);
        QFETCH(double, today);
        QFETCH(double, highest);
        QFETCH(QVariant, projected);

        const SpendingSeries series = SpendingSeries::of(periodStart, periodEnd, now, services, cap);
        QCOMPARE(series.periodDays, 30.0);
        QCOMPARE(series.today, today);
        QCOMPARE(series.highest, highest);
        // Whether today is in the period and whether a projection exists are both expected to
        // follow the validity of the same QVariant.
        QCOMPARE(series.todayInPeriod, projected.isValid());
        QCOMPARE(series.projected.has_value(), projected.isValid());
        if (projected.isValid())
            QCOMPARE(*series.projected, projected.toDouble());
        // Bands are expected in the services' order and in the same number.
        QCOMPARE(series.bands.size(), services.size());
        for (int band = 0; band < services.size(); ++band) {
            QCOMPARE(series.bands.at(band).service, services.at(band).service);
            QCOMPARE(series.bands.at(band).top, tops.at(band));
            QCOMPARE(series.bands.at(band).total, totals.at(band));
        }
    }
};

QTEST_GUILESS_MAIN(TestSpendingSeries)
#include "tst_spending_series.moc"
