/*
 * Tests of DetailListModel, the list model behind one service's order cards. Each test builds the
 * model from OrderRecord values made by record(), a service code and a given total, then reads the
 * card texts by role; QAbstractItemModelTester checks the model's consistency where it is
 * attached. initTestCase fixes the time zone before any date is formatted, so local times are
 * predictable. setExcluded and setShowsExcluded switch the rows between the counted and the
 * not-counted list, and setPeriod adds the period to the title.
 */
#include "detail_list_model.h"
#include "money.h"

#include <QAbstractItemModelTester>
#include <QSet>
#include <QTest>

#include <ctime>

namespace {

// Every record carries the same addresses, restaurant and 45000 total; a negative dishes leaves
// numItem as default-constructed, which the data rows use as an order with no count.
OrderRecord record(const QString &id, const QDateTime &created, int dishes)
{
    OrderRecord r;
    r.engagementId = id;
    r.createdDate = created;
    r.from = QStringLiteral("Nhà");
    r.to = QStringLiteral("Văn phòng");
    r.restaurantName = QStringLiteral("Quán Phở");
    if (dishes >= 0)
        r.numItem = dishes;
    r.total = 45000;
    return r;
}

// Given in local time, so its hour shows as 14:05 whatever the zone.
const QDateTime afternoon(QDate(2025, 3, 3), QTime(14, 5), Qt::LocalTime);

} // namespace

class TestDetailListModel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Seven hours ahead of UTC, so that a time given in UTC shows a different hour.
        qputenv("TZ", "Asia/Ho_Chi_Minh");
        // Makes the C runtime re-read TZ so local-time conversions in this process use the new
        // zone.
        tzset();
    }

    void cards_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("dishes"); // -1: the record has no count
        QTest::addColumn<QString>("fromText");
        QTest::addColumn<QString>("dishesText");

        // The from line shows the restaurant only for "F" and the start address otherwise; the
        // dishes line appears whenever the count is above zero, for any code, and is empty for
        // zero or no count.
        QTest::newRow("food: the restaurant, and its dishes")
            << "F" << "Giao đồ ăn · 2 chuyến" << 3 << "Quán Phở" << "3 món";
        QTest::newRow("food with no dish: no dishes line")
            << "F" << "Giao đồ ăn · 2 chuyến" << 0 << "Quán Phở" << "";
        QTest::newRow("transport: the start address, never dishes")
            << "T" << "Vận chuyển · 2 chuyến" << -1 << "Nhà" << "";
        QTest::newRow("parcel carrying a count is still not food")
            << "P" << "Giao hàng · 2 chuyến" << 2 << "Nhà" << "2 món";
        QTest::newRow("a code not offered: titled by itself, not food")
            << "X" << "X · 2 chuyến" << 2 << "Nhà" << "2 món";
    }

    void cards()
    {
        QFETCH(QString, service);
        QFETCH(QString, title);
        QFETCH(int, dishes);
        QFETCH(QString, fromText);
        QFETCH(QString, dishesText);

        // The second record has a null creation time; only the first card's time is checked.
        DetailListModel model({record("first", afternoon, dishes), record("second", {}, dishes)},
                              service, 2000000.0);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);

        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.title(), title);
        // The given total, never the cards added up.
        QCOMPARE(model.totalText(), QStringLiteral("Total : 2.000.000đ"));
        const QModelIndex first = model.index(0);
        QCOMPARE(model.data(first, DetailListModel::CreatedTextRole).toString(),
                 QStringLiteral("14:05 | 03/03"));
        QCOMPARE(model.data(first, DetailListModel::EngagementIdRole).toString(),
                 QStringLiteral("first"));
        QCOMPARE(model.data(first, DetailListModel::EngagementTextRole).toString(),
                 QStringLiteral("Enga/order Id : first"));
        QCOMPARE(model.data(first, DetailListModel::FromTextRole).toString(), fromText);
        QCOMPARE(model.data(first, DetailListModel::ToTextRole).toString(),
                 QStringLiteral("Văn phòng"));
        QCOMPARE(model.data(first, DetailListModel::DishesTextRole).toString(), dishesText);
        QCOMPARE(model.data(first, DetailListModel::ShowsDishesRole).toBool(),
                 !dishesText.isEmpty());
        QCOMPARE(model.data(first, DetailListModel::AmountTextRole).toString(),
                 Money::format(45000));
        // In the order given.
        QCOMPARE(model.data(model.index(1), DetailListModel::EngagementIdRole).toString(),
                 QStringLiteral("second"));
        // QML reads the roles by these names, so a renamed role breaks the views.
        QCOMPARE(model.roleNames().value(DetailListModel::FromTextRole), QByteArray("fromText"));
    }

    // A card's time on the 24-hour clock in local time, a parcel's time given in UTC too.
    void createdTime_data()
    {
        QTest::addColumn<QDateTime>("created");
        QTest::addColumn<QString>("text");

        // With the zone at UTC+7, 08:15 UTC shows as 15:15, and 17:30 UTC becomes 24:30, which
        // rolls to 00:30 on the next day.
        const QDate day(2025, 3, 3);
        QTest::newRow("00:30") << QDateTime(day, QTime(0, 30)) << "00:30 | 03/03";
        QTest::newRow("12:00") << QDateTime(day, QTime(12, 0)) << "12:00 | 03/03";
        QTest::newRow("13:05") << QDateTime(day, QTime(13, 5)) << "13:05 | 03/03";
        QTest::newRow("23:59") << QDateTime(day, QTime(23, 59)) << "23:59 | 03/03";
        QTest::newRow("given in UTC, shown local")
            << QDateTime(day, QTime(8, 15), Qt::UTC) << "15:15 | 03/03";
        QTest::newRow("given in UTC late, local on the next day")
            << QDateTime(day, QTime(17, 30), Qt::UTC) << "00:30 | 04/03";
    }

    void createdTime()
    {
        QFETCH(QDateTime, created);
        QFETCH(QString, text);

        // A parcel record with no dish count; only the time texts are checked.
        DetailListModel model({record("first", created, -1)}, u"P"_qs, 45000.0);
        const QModelIndex card = model.index(0);
        QCOMPARE(model.data(card, DetailListModel::CreatedTextRole).toString(), text);
        // The time line is the same text after a clock glyph and an en space (U+2002).
        QCOMPARE(model.data(card, DetailListModel::TimeLineRole).toString(), u"◷\u2002"_qs + text);
        QVERIFY(model.data(card, DetailListModel::AccessibleTextRole)
                    .toString()
                    .startsWith(u"Ngày tạo : "_qs + text + u'\n'));
    }

    // What a card draws and what a reader says of it, over orders with and without the fields
    // only some carry.
    void preparedTexts_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<int>("dishes"); // -1: the record has no count
        QTest::addColumn<bool>("addresses"); // false: read without restaurant and addresses
        QTest::addColumn<QString>("bodyLines");
        QTest::addColumn<QString>("accessibleText");

        // Each body line is an icon, an en space and a value; the dishes line is present only with
        // a count above zero, and food shows the restaurant under ⌂ where transport shows the
        // start under ☺.
        const QString amount = Money::format(45000);
        QTest::newRow("food with dishes")
            << "F" << 3 << true
            << u"⌂\u2002Quán Phở\n⚑\u2002Văn phòng\n☰\u20023 món\n₫\u2002"_qs + amount
            << u"Ngày tạo : 14:05 | 03/03\nEnga/order Id : first\nNhà hàng : Quán Phở\n"
               u"Đến : Văn phòng\nSố món : 3\nTổng cộng : "_qs +
                   amount;
        QTest::newRow("food without dishes")
            << "F" << 0 << true << u"⌂\u2002Quán Phở\n⚑\u2002Văn phòng\n₫\u2002"_qs + amount
            << u"Ngày tạo : 14:05 | 03/03\nEnga/order Id : first\nNhà hàng : Quán Phở\n"
               u"Đến : Văn phòng\nTổng cộng : "_qs +
                   amount;
        QTest::newRow("transport")
            << "T" << -1 << true << u"☺\u2002Nhà\n⚑\u2002Văn phòng\n₫\u2002"_qs + amount
            << u"Ngày tạo : 14:05 | 03/03\nEnga/order Id : first\nTừ : Nhà\n"
               u"Đến : Văn phòng\nTổng cộng : "_qs +
                   amount;
        // With names cleared and no count, the restaurant and destination lines stay, icons and
        // labels beside empty values, while the dishes line is dropped.
        QTest::newRow("food read without names: icons beside empty lines")
            << "F" << -1 << false << u"⌂\u2002\n⚑\u2002\n₫\u2002"_qs + amount
            << u"Ngày tạo : 14:05 | 03/03\nEnga/order Id : first\nNhà hàng : \nĐến : \n"
               u"Tổng cộng : "_qs +
                   amount;
    }

    void preparedTexts()
    {
        QFETCH(QString, service);
        QFETCH(int, dishes);
        QFETCH(bool, addresses);
        QFETCH(QString, bodyLines);
        QFETCH(QString, accessibleText);

        // Only the first card loses its names, so any text wrongly shared with the second card
        // would show up.
        OrderRecord first = record("first", afternoon, dishes);
        if (!addresses) {
            first.from.clear();
            first.to.clear();
            first.restaurantName.reset();
        }
        // One day later and with its own destination, so its time and body differ from the first
        // card's.
        OrderRecord second = record("second", afternoon.addDays(1), 1);
        second.to = QStringLiteral("Sân bay");
        DetailListModel model({first, second}, service, 90000.0);

        // The second card asked for first: each card keeps its own texts.
        const QModelIndex other = model.index(1);
        QVERIFY(model.data(other, DetailListModel::BodyLinesRole).toString().contains(u"Sân bay"_qs));
        QCOMPARE(model.data(other, DetailListModel::TimeLineRole).toString(),
                 u"◷\u200214:05 | 04/03"_qs);

        const QModelIndex card = model.index(0);
        QCOMPARE(model.data(card, DetailListModel::TimeLineRole).toString(),
                 u"◷\u200214:05 | 03/03"_qs);
        QCOMPARE(model.data(card, DetailListModel::EngagementTextRole).toString(),
                 u"Enga/order Id : first"_qs);
        QCOMPARE(model.data(card, DetailListModel::BodyLinesRole).toString(), bodyLines);
        QCOMPARE(model.data(card, DetailListModel::AccessibleTextRole).toString(), accessibleText);
    }

    // The list of orders not counted: every reason in its own words on its card and in what a
    // reader says, and the two lists switched without mixing their cards.
    void excludedListNamesEachReason()
    {
        // One excluded record per reason, its id set to that reason's code, so each row can be
        // matched back to its reason.
        QList<ExcludedOrder> excluded;
        for (const ExclusionReason reason : exclusionReasons)
            excluded.append({record(exclusionCode(reason), afternoon, -1), reason});
        DetailListModel model({record("counted", afternoon, -1)}, u"T"_qs, 45000.0);
        model.setExcluded(excluded);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // With one counted order the model opens on the counted list.
        QVERIFY(!model.showsExcluded());
        QCOMPARE(model.countedTabText(), u"Tính (1)"_qs);
        QCOMPARE(model.excludedTabText(), u"Không tính (%1)"_qs.arg(excluded.size()));
        // A counted card is asked for first: the other list's cards are written on their own.
        QCOMPARE(model.data(model.index(0), DetailListModel::ReasonTextRole).toString(), QString());

        // Switching replaces the rows with the not-counted list, one per reason.
        model.setShowsExcluded(true);
        QCOMPARE(model.rowCount(), int(excluded.size()));
        QSet<QString> words;
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex card = model.index(row);
            const QString reason = model.data(card, DetailListModel::ReasonTextRole).toString();
            const QString code = exclusionCode(excluded.at(row).reason);
            QCOMPARE(model.data(card, DetailListModel::EngagementIdRole).toString(), code);
            QVERIFY2(!reason.isEmpty(), qPrintable(code));
            words.insert(reason);
            QVERIFY(model.data(card, DetailListModel::BodyLinesRole)
                        .toString()
                        .endsWith(u"\n⊘\u2002"_qs + reason));
            QVERIFY(model.data(card, DetailListModel::AccessibleTextRole)
                        .toString()
                        .endsWith(u"\nKhông tính : "_qs + reason));
        }
        // Equal sizes prove no two reasons share the same wording.
        QCOMPARE(words.size(), excluded.size());

        model.setShowsExcluded(false);
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.data(model.index(0), DetailListModel::EngagementIdRole).toString(),
                 u"counted"_qs);
        // Back on the counted list, no card carries a reason line.
        QVERIFY(!model.data(model.index(0), DetailListModel::BodyLinesRole)
                     .toString()
                     .contains(u'⊘'));
    }

    // The title names the service, how many orders the list shows and their period; a service
    // that counted nothing opens on what it did not count.
    void titleCarriesCountAndPeriod_data()
    {
        QTest::addColumn<int>("counted");
        QTest::addColumn<int>("excluded");
        QTest::addColumn<bool>("period");
        QTest::addColumn<bool>("opensExcluded");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("otherTitle"); // after switching lists

        // Rows: with counted 0 and excluded 4 the model opens on the not-counted list, titled "4
        // không tính", and switching shows "0 chuyến"; without a period the title drops the period
        // part.
        QTest::newRow("counted orders of a period")
            << 3 << 2 << true << false << "Giao đồ ăn · 3 chuyến · kỳ 26/11 -> 25/12"
            << "Giao đồ ăn · 2 không tính · kỳ 26/11 -> 25/12";
        QTest::newRow("nothing counted: opens on the orders not counted")
            << 0 << 4 << true << true << "Giao đồ ăn · 4 không tính · kỳ 26/11 -> 25/12"
            << "Giao đồ ăn · 0 chuyến · kỳ 26/11 -> 25/12";
        QTest::newRow("no period given: none named")
            << 1 << 0 << false << false << "Giao đồ ăn · 1 chuyến" << "Giao đồ ăn · 0 không tính";
    }

    void titleCarriesCountAndPeriod()
    {
        QFETCH(int, counted);
        QFETCH(int, excluded);
        QFETCH(bool, period);
        QFETCH(bool, opensExcluded);
        QFETCH(QString, title);
        QFETCH(QString, otherTitle);

        QList<OrderRecord> orders;
        for (int i = 0; i < counted; ++i)
            orders.append(record(u"c%1"_qs.arg(i), afternoon, 1));
        QList<ExcludedOrder> left;
        for (int i = 0; i < excluded; ++i)
            left.append({record(u"x%1"_qs.arg(i), afternoon, 1), ExclusionReason::NotCompleted});
        // A zero total, since this test checks only titles and counts.
        DetailListModel model(orders, u"F"_qs, 0.0);
        model.setExcluded(left);
        if (period)
            model.setPeriod(QDateTime(QDate(2026, 11, 26), QTime(0, 0)),
                            QDateTime(QDate(2026, 12, 25), QTime(23, 59, 59)));
        QCOMPARE(model.showsExcluded(), opensExcluded);
        QCOMPARE(model.title(), title);
        // count follows whichever list is shown, not the counted orders alone.
        QCOMPARE(model.count(), opensExcluded ? excluded : counted);
        model.setShowsExcluded(!opensExcluded);
        QCOMPARE(model.title(), otherTitle);
    }
};

// No window is needed, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestDetailListModel)
#include "tst_detail_list_model.moc"
