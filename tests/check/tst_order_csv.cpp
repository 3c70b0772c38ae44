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

    // A trip's local time and a parcel's UTC time in one column, written alike.
    void oneZoneInTheCreatedColumn()
    {
        const QDate day(2025, 3, 3);
        const QList<QStringList> rows =
            OrderCsv::rows({{u"T"_qs, {order(u"t1"_qs, QDateTime(day, QTime(13, 5)))}},
                            {u"P"_qs, {order(u"p1"_qs, QDateTime(day, QTime(6, 5), Qt::UTC))}}});
        const int created = int(OrderCsv::header().indexOf(u"created"_qs));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0][created], u"2025-03-03T13:05:00+07:00"_qs);
        QCOMPARE(rows[1][created], u"2025-03-03T13:05:00+07:00"_qs);
    }
};

QTEST_GUILESS_MAIN(TestOrderCsv)
#include "tst_order_csv.moc"
