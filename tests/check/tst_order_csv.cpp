#include "order_csv.h"

#include <QTest>
#include <QTimeZone>

#include <ctime>

namespace {

OrderRecord order(const QString &id, const QDateTime &created)
{
    OrderRecord record;
    record.engagementId = id;
    record.createdDate = created;
    record.total = 30000;
    return record;
}

} // namespace

// The date-times of the CSV and of the command line's JSON: local time with its offset, whatever
// zone the service gave an order in.
class TestOrderCsv : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Seven hours ahead of UTC, so that a value given in UTC shows another hour and offset.
        qputenv("TZ", "Asia/Ho_Chi_Minh");
        tzset();
    }

    void dateTime_data()
    {
        QTest::addColumn<QDateTime>("value");
        QTest::addColumn<QString>("text");

        const QDate day(2025, 3, 3);
        QTest::newRow("local 00:30") << QDateTime(day, QTime(0, 30)) << "2025-03-03T00:30:00+07:00";
        QTest::newRow("local 12:00") << QDateTime(day, QTime(12, 0)) << "2025-03-03T12:00:00+07:00";
        QTest::newRow("local 13:05") << QDateTime(day, QTime(13, 5)) << "2025-03-03T13:05:00+07:00";
        QTest::newRow("local 23:59")
            << QDateTime(day, QTime(23, 59, 59)) << "2025-03-03T23:59:59+07:00";
        QTest::newRow("given in UTC: local with its offset, never Z")
            << QDateTime(day, QTime(8, 15), Qt::UTC) << "2025-03-03T15:15:00+07:00";
        QTest::newRow("given in UTC late: the next local day")
            << QDateTime(day, QTime(17, 30), Qt::UTC) << "2025-03-04T00:30:00+07:00";
        QTest::newRow("given with another offset")
            << QDateTime(day, QTime(8, 0), QTimeZone(-5 * 3600)) << "2025-03-03T20:00:00+07:00";
        QTest::newRow("invalid: empty") << QDateTime() << "";
    }

    void dateTime()
    {
        QFETCH(QDateTime, value);
        QFETCH(QString, text);

        QCOMPARE(OrderCsv::dateTime(value), text);
        if (value.isValid())
            QCOMPARE(QDateTime::fromString(text, Qt::ISODate), value);
    }

    // With the orders not counted: each service's counted rows, an empty reason, then its
    // excluded ones with their codes; without, the window's file as before.
    void excludedRowsFollowWithTheirReasons_data()
    {
        QTest::addColumn<bool>("withExcluded");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("reasons"); // empty: no reason column
        QTest::newRow("without: counted only, no reason column")
            << false << QStringList{"t1", "p1"} << QStringList();
        QTest::newRow("with: each service's excluded after its counted")
            << true << QStringList{"t1", "t2", "t3", "p1", "p2"}
            << QStringList{"", "paid_personally", "outside_period", "", "not_paid"};
    }

    void excludedRowsFollowWithTheirReasons()
    {
        QFETCH(bool, withExcluded);
        QFETCH(QStringList, ids);
        QFETCH(QStringList, reasons);
        const QDateTime at(QDate(2025, 3, 3), QTime(13, 5));
        const QList<OrderCsv::ServiceOrders> services{
            {u"T"_qs,
             {order(u"t1"_qs, at)},
             {{order(u"t2"_qs, at), ExclusionReason::PaidPersonally},
              {order(u"t3"_qs, at), ExclusionReason::OutsidePeriod}}},
            {u"P"_qs, {order(u"p1"_qs, at)}, {{order(u"p2"_qs, at), ExclusionReason::NotPaid}}}};
        const QStringList header = OrderCsv::header(withExcluded);
        QCOMPARE(header.endsWith(u"reason"_qs), withExcluded);
        const QList<QStringList> rows = OrderCsv::rows(services, withExcluded);
        const int id = int(header.indexOf(u"order_id"_qs));
        QCOMPARE(rows.size(), ids.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows[i].size(), header.size());
            QCOMPARE(rows[i][id], ids[i]);
            if (withExcluded)
                QCOMPARE(rows[i].last(), reasons[i]);
        }
    }

    // A trip's local time and a parcel's UTC time in one column, written alike.
    void oneZoneInTheCreatedColumn()
    {
        const QDate day(2025, 3, 3);
        const QList<QStringList> rows =
            OrderCsv::rows({{u"T"_qs, {order(u"t1"_qs, QDateTime(day, QTime(13, 5)))}, {}},
                            {u"P"_qs, {order(u"p1"_qs, QDateTime(day, QTime(6, 5), Qt::UTC))}, {}}});
        const int created = int(OrderCsv::header().indexOf(u"created"_qs));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0][created], u"2025-03-03T13:05:00+07:00"_qs);
        QCOMPARE(rows[1][created], u"2025-03-03T13:05:00+07:00"_qs);
    }
};

QTEST_GUILESS_MAIN(TestOrderCsv)
#include "tst_order_csv.moc"
