/*
 * Checks HistoryGenerator, which builds seeded order histories for each listed user and service
 * letter (T, P, F), and billingPeriodOf, which gives the periods from the 26th to the 25th. The
 * tests cover the period bounds, identical output for identical seeds, that every order kind of a
 * service falls inside both the current and previous periods, orders exactly on period bounds and
 * before them, newest-first entries whose created_at text parses back to the order's time, the
 * mapping of kinds to services, one entry repeated at a page boundary, and separate orders for
 * each user.
 */
#include "history_generator.h"

#include <QSet>
#include <QTest>

#include <algorithm>

namespace {

const GeneratorNames names{QStringLiteral("payment_method"), QStringLiteral("is_group_order"),
                           QStringLiteral("group_members")};
const QStringList users{QStringLiteral("10001"), QStringLiteral("10002")};
const QList<QChar> services{u'T', u'P', u'F'};

// Joins every record and detail of every user and service in entry order, so two generators
// compare as one byte array. Each listed user and service is expected to have a history.
QByteArray dump(const HistoryGenerator &generator)
{
    QByteArray all;
    for (const QString &user : users) {
        for (const QChar service : services) {
            const GeneratedHistory *history = generator.history(user, service);
            for (const int entry : history->entries) {
                const GeneratedOrder &order = history->orders[entry];
                all += QByteArray::fromStdString(order.record.dump());
                all += QByteArray::fromStdString(order.detail.dump());
            }
        }
    }
    return all;
}

// What the client reads from "created_at".
QDateTime createdAt(QChar service, const Json &record)
{
    const QString text = QString::fromStdString(record["created_at"].get<std::string>());
    // P times are read only as ISO text with milliseconds ending in "Z". Any other form gives an
    // invalid QDateTime, which fails the comparison with the order's time.
    if (service == u'P') {
        if (!text.endsWith(u'Z'))
            return {};
        return QDateTime::fromString(text, Qt::ISODateWithMs);
    }
    // The other services use a plain local form with no zone.
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

class TestHistoryGenerator : public QObject {
    Q_OBJECT

private slots:
    // Periods run from the 26th to the 25th of the next month, so the 25th still belongs to the
    // period that began on the 26th of the month before.
    void billingPeriods_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("monthsBack");
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QDate>("end");
        QTest::newRow("mid-month")
            << QDate(2024, 3, 10) << 0 << QDate(2024, 2, 26) << QDate(2024, 3, 25);
        QTest::newRow("on the 25th")
            << QDate(2024, 3, 25) << 0 << QDate(2024, 2, 26) << QDate(2024, 3, 25);
        QTest::newRow("on the 26th")
            << QDate(2024, 3, 26) << 0 << QDate(2024, 3, 26) << QDate(2024, 4, 25);
        // From 2024-01-05 the current period is 2023-12-26 to 2024-01-25, so one month back is
        // 2023-11-26 to 2023-12-25.
        QTest::newRow("previous across the year")
            << QDate(2024, 1, 5) << 1 << QDate(2023, 11, 26) << QDate(2023, 12, 25);
        QTest::newRow("previous of the 26th")
            << QDate(2024, 3, 26) << 1 << QDate(2024, 2, 26) << QDate(2024, 3, 25);
    }

    void billingPeriods()
    {
        QFETCH(QDate, today);
        QFETCH(int, monthsBack);
        QFETCH(QDate, start);
        QFETCH(QDate, end);
        const BillingPeriod period = billingPeriodOf(today, monthsBack);
        // Periods start at midnight and end at 23:59:59 of their last day.
        QCOMPARE(period.start, QDateTime(start, QTime(0, 0, 0)));
        QCOMPARE(period.end, QDateTime(end, QTime(23, 59, 59)));
    }

    // Seed 7 twice gives identical histories; seed 8 differs somewhere.
    void sameSeedSameHistories()
    {
        const QDate today(2024, 3, 10);
        const HistoryGenerator first(7, 60, today, users, names);
        const HistoryGenerator again(7, 60, today, users, names);
        const HistoryGenerator other(8, 60, today, users, names);
        QCOMPARE(dump(again), dump(first));
        QVERIFY(dump(other) != dump(first));
    }

    // Every kind of order in both periods, orders on the periods' exact bounds and older ones,
    // newest first, with the time forms the client reads.
    void coversBothPeriods_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("orders");
        QTest::newRow("mid-month") << QDate(2024, 3, 10) << 120;
        QTest::newRow("only the fixed cases") << QDate(2024, 3, 10) << 0;
        QTest::newRow("first day of a period") << QDate(2024, 3, 26) << 40;
        QTest::newRow("last day of a period") << QDate(2024, 3, 25) << 40;
        QTest::newRow("across the year") << QDate(2024, 1, 3) << 40;
    }

    // The row with 0 orders still finds every kind and every bound, so those orders are added on
    // top of the requested count, hence ">=" below.
    void coversBothPeriods()
    {
        QFETCH(QDate, today);
        QFETCH(int, orders);
        const HistoryGenerator generator(1, orders, today, users, names);
        const BillingPeriod current = billingPeriodOf(today, 0);
        const BillingPeriod previous = billingPeriodOf(today, 1);

        for (const QString &user : users) {
            for (const QChar service : services) {
                const GeneratedHistory *history = generator.history(user, service);
                QVERIFY(history);
                QVERIFY(history->orders.size() >= orders);
                for (const BillingPeriod &period : {current, previous}) {
                    QSet<OrderKind> kinds;
                    for (const GeneratedOrder &order : history->orders) {
                        // Strict comparisons: an order exactly on a bound does not count toward a
                        // period's kinds here.
                        if (order.created > period.start && order.created < period.end)
                            kinds.insert(order.kind);
                    }
                    for (const OrderKind kind : orderKindsOf(service))
                        QVERIFY2(kinds.contains(kind),
                                 qPrintable(QStringLiteral("%1 kind %2 in %3")
                                                .arg(service)
                                                .arg(int(kind))
                                                .arg(period.start.toString())));
                }
                // Each of these three bounds must carry an order of a counted kind at that exact
                // second; the current period's end is not among them.
                for (const QDateTime &edge : {current.start, previous.end, previous.start}) {
                    const bool found =
                        std::any_of(history->orders.cbegin(), history->orders.cend(),
                                    [&](const GeneratedOrder &o) {
                                        return o.created == edge && isCountedKind(o.kind);
                                    });
                    QVERIFY2(found, qPrintable(edge.toString()));
                }
                // At least one counted order lies before the previous period, outside both
                // periods.
                QVERIFY(std::any_of(history->orders.cbegin(), history->orders.cend(),
                                    [&](const GeneratedOrder &o) {
                                        return o.created < previous.start && isCountedKind(o.kind);
                                    }));

                for (const GeneratedOrder &order : history->orders)
                    QVERIFY(orderKindsOf(service).contains(order.kind));

                // Entries must be newest first, none later than the end of today. The created_at
                // text of each must parse back to the order's time.
                QDateTime last = QDateTime(today, QTime(23, 59, 59));
                for (const int entry : history->entries) {
                    const GeneratedOrder &order = history->orders[entry];
                    QVERIFY(order.created <= last);
                    last = order.created;
                    QCOMPARE(createdAt(service, order.record), order.created);
                }
            }
        }
    }

    // Each kind of order is in one service's history, and each service's history holds orders
    // a client counts and orders it does not.
    void everyKindBelongsToOneService()
    {
        // Walks the OrderKind values from TripCorporate to FoodGiftByOther by integer, and each
        // must belong to exactly one service.
        for (int k = int(OrderKind::TripCorporate); k <= int(OrderKind::FoodGiftByOther); ++k) {
            const auto holding =
                std::count_if(services.cbegin(), services.cend(), [&](QChar service) {
                    return orderKindsOf(service).contains(OrderKind(k));
                });
            QVERIFY2(holding == 1, qPrintable(QStringLiteral("kind %1").arg(k)));
        }
        for (const QChar service : services) {
            const QList<OrderKind> kinds = orderKindsOf(service);
            QVERIFY(std::any_of(kinds.cbegin(), kinds.cend(), isCountedKind));
            QVERIFY(!std::all_of(kinds.cbegin(), kinds.cend(), isCountedKind));
        }
        // An unknown service letter has no kinds.
        QVERIFY(orderKindsOf(u'X').isEmpty());
    }

    void repeatsOneOrderAcrossAPageBoundary()
    {
        const QDate today(2024, 3, 10);
        const HistoryGenerator generator(3, 80, today, users, names);
        for (const QChar service : services) {
            const GeneratedHistory *history = generator.history(users[0], service);
            // One more entry than orders: exactly one order is listed twice.
            QCOMPARE(history->entries.size(), history->orders.size() + 1);
            int repeatedAt = -1;
            for (int i = 1; i < history->entries.size(); ++i) {
                // The repeat is two equal neighbouring entries, and only one such pair may exist.
                if (history->entries[i] == history->entries[i - 1]) {
                    QCOMPARE(repeatedAt, -1);
                    repeatedAt = i;
                }
            }
            // The second copy starts a page: with pages of ten, entries 9 and 10 would be the same
            // order.
            QCOMPARE(repeatedAt % HistoryGenerator::pageSize, 0);
            // Counting it twice would show.
            const GeneratedOrder &order = history->orders[history->entries[repeatedAt]];
            // The repeated order is a counted one inside a period, so a client that counted it
            // twice would get a different total.
            QVERIFY(isCountedKind(order.kind));
            const BillingPeriod current = billingPeriodOf(today, 0);
            const BillingPeriod previous = billingPeriodOf(today, 1);
            QVERIFY((order.created > current.start && order.created < current.end) ||
                    (order.created > previous.start && order.created < previous.end));
        }
    }

    // No order id of the first user occurs in the second user's history. An unknown user or
    // service gives a null history.
    void accountsHaveTheirOwnOrders()
    {
        const HistoryGenerator generator(1, 30, QDate(2024, 3, 10), users, names);
        for (const QChar service : services) {
            QSet<QString> first;
            for (const GeneratedOrder &order : generator.history(users[0], service)->orders)
                first.insert(order.id);
            for (const GeneratedOrder &order : generator.history(users[1], service)->orders)
                QVERIFY(!first.contains(order.id));
        }
        QVERIFY(!generator.history(QStringLiteral("99999"), u'T'));
        QVERIFY(!generator.history(users[0], u'X'));
    }
};

QTEST_GUILESS_MAIN(TestHistoryGenerator)
#include "tst_history_generator.moc"
