#include "json.h"
#include "session_record.h"
#include "order_record.h"

#include <QTest>

namespace {

using Reader = OrderRecord (*)(const Json &);

Reader readerFor(char service)
{
    switch (service) {
    case 'T':
        return &OrderRecord::fromTransJson;
    case 'P':
        return &OrderRecord::fromPADJson;
    default:
        return &OrderRecord::fromFoodJson;
    }
}

template <typename T> QVariant optional(const std::optional<T> &value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}

// Every field by name; absent ones as invalid variants.
QVariantMap fields(const OrderRecord &record)
{
    return {
        {"createdDate", optional(record.createdDate)},
        {"engagementId", record.engagementId},
        {"total", record.total},
        {"debt_money", optional(record.debt_money)},
        {"foodDeliveryStatus", optional(record.foodDeliveryStatus)},
        {"payment_mode", optional(record.payment_mode)},
        {"is_paid", optional(record.is_paid)},
        {"from", record.from},
        {"to", record.to},
        {"restaurantName", optional(record.restaurantName)},
        {"numItem", optional(record.numItem)},
    };
}

QDateTime local(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
}

QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

} // namespace

class TestOrderRecord : public QObject {
    Q_OBJECT

private slots:
    void readers_data()
    {
        QTest::addColumn<char>("service");
        QTest::addColumn<QByteArray>("json");
        // Only the fields named here are compared; an invalid variant means absent.
        QTest::addColumn<QVariantMap>("expected");

        QTest::newRow("trip: every field, and no parcel or food field")
            << 'T' << QByteArray(R"({"engagement_id": 987, "amount": "35000", "debt_money": 0,
                "created_at": "2024-12-26 08:15:00", "pickup_address": "12 Lê Lợi",
                "drop_address": "3 Hai Bà Trưng"})")
            << QVariantMap{{"engagementId", "987"},
                           {"total", 35000.0},
                           {"debt_money", 0.0},
                           {"createdDate", local(2024, 12, 26, 8, 15)},
                           {"from", "12 Lê Lợi"},
                           {"to", "3 Hai Bà Trưng"},
                           {"foodDeliveryStatus", QVariant()},
                           {"payment_mode", QVariant()},
                           {"is_paid", QVariant()},
                           {"restaurantName", QVariant()},
                           {"numItem", QVariant()}};
        QTest::newRow("trip: ISO date is not the trip pattern")
            << 'T' << QByteArray(R"({"created_at": "2024-12-26T08:15:00"})")
            << QVariantMap{{"createdDate", QVariant()}};
        QTest::newRow("trip: missing values give empty text, zero and no date")
            << 'T' << QByteArray("{}")
            << QVariantMap{{"engagementId", ""},        {"total", 0.0}, {"debt_money", 0.0},
                           {"createdDate", QVariant()}, {"from", ""},   {"to", ""}};
        QTest::newRow("trip: unreadable amounts give zero")
            << 'T' << QByteArray(R"({"amount": "abc", "debt_money": null})")
            << QVariantMap{{"total", 0.0}, {"debt_money", 0.0}};

        QTest::newRow("food: every field, and no trip or parcel field")
            << 'F' << QByteArray(R"({"order_id": 12345, "total_amount": 52000.5,
                "display_status": "Giao thành công", "created_at": "2025-01-02 19:05:09",
                "restaurant_name": "Bếp Nhà", "restaurant_address": "1 Nguyễn Huệ",
                "delivery_address": "9 Pasteur", "num_item": 3})")
            << QVariantMap{{"engagementId", "12345"},
                           {"total", 52000.5},
                           {"foodDeliveryStatus", "Giao thành công"},
                           {"createdDate", local(2025, 1, 2, 19, 5, 9)},
                           {"restaurantName", "Bếp Nhà"},
                           {"from", "1 Nguyễn Huệ"},
                           {"to", "9 Pasteur"},
                           {"numItem", qint64(3)},
                           {"debt_money", QVariant()},
                           {"payment_mode", QVariant()},
                           {"is_paid", QVariant()}};
        QTest::newRow("food: no item count gives 0")
            << 'F' << QByteArray("{}") << QVariantMap{{"numItem", qint64(0)}};

        QTest::newRow("parcel: every field, and no food field")
            << 'P' << QByteArray(R"({"order_id": "P-77", "amount": 28000, "debt_money": "1500",
                "payment_mode": 25, "is_paid": 1, "created_at": "2024-12-26T08:15:00",
                "from_address": "A", "to_address": "B"})")
            << QVariantMap{{"engagementId", "P-77"},
                           {"total", 28000.0},
                           {"debt_money", 1500.0},
                           {"payment_mode", "25"},
                           {"is_paid", true},
                           {"createdDate", local(2024, 12, 26, 8, 15)},
                           {"from", "A"},
                           {"to", "B"},
                           {"foodDeliveryStatus", QVariant()},
                           {"restaurantName", QVariant()},
                           {"numItem", QVariant()}};
    }

    void readers()
    {
        QFETCH(char, service);
        QFETCH(QByteArray, json);
        QFETCH(QVariantMap, expected);

        const QVariantMap actual = fields(readerFor(service)(Json::parse(json.toStdString())));
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            QVERIFY2(actual.contains(it.key()), qPrintable(it.key()));
            QCOMPARE(actual.value(it.key()), it.value());
        }
    }

    // Only an amount every writer can give back digit for digit counts; a larger one fails the
    // scan that would count it.
    void amountIsReadableOnlyWhenExact_data()
    {
        QTest::addColumn<QByteArray>("amount");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<double>("total");
        QTest::newRow("0") << QByteArray("0") << true << 0.0;
        QTest::newRow("a text") << QByteArray("\"35000\"") << true << 35000.0;
        QTest::newRow("2^53 - 1") << QByteArray("9007199254740991") << true << 9007199254740991.0;
        QTest::newRow("2^53") << QByteArray("9007199254740992") << false << 0.0;
        QTest::newRow("2^53 + 1") << QByteArray("9007199254740993") << false << 0.0;
        QTest::newRow("2^63") << QByteArray("9223372036854775808") << false << 0.0;
        QTest::newRow("2^63 as a text") << QByteArray("\"9223372036854775808\"") << false << 0.0;
        QTest::newRow("1e19") << QByteArray("1e19") << false << 0.0;
        QTest::newRow("1e308") << QByteArray("1e308") << false << 0.0;
        QTest::newRow("negative") << QByteArray("-1") << false << 0.0;
        QTest::newRow("not a number") << QByteArray("\"abc\"") << false << 0.0;
    }

    void amountIsReadableOnlyWhenExact()
    {
        QFETCH(QByteArray, amount);
        for (const char service : {'T', 'P', 'F'}) {
            const QByteArray key = service == 'F' ? "total_amount" : "amount";
            const OrderRecord record = readerFor(service)(
                Json::parse(("{\"" + key + "\": " + amount + "}").toStdString()));
            QTEST(record.totalReadable, "readable");
            QTEST(record.total, "total");
        }
    }

    void parcelIsPaid_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("paid");

        QTest::newRow("number 1") << QByteArray(R"({"is_paid": 1})") << true;
        QTest::newRow("text 1") << QByteArray(R"({"is_paid": "1"})") << true;
        QTest::newRow("number 0") << QByteArray(R"({"is_paid": 0})") << false;
        QTest::newRow("number 2") << QByteArray(R"({"is_paid": 2})") << false;
        QTest::newRow("boolean true") << QByteArray(R"({"is_paid": true})") << false;
        QTest::newRow("number 1.0") << QByteArray(R"({"is_paid": 1.0})") << false;
        QTest::newRow("absent") << QByteArray("{}") << false;
    }

    void parcelIsPaid()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, paid);
        QCOMPARE(OrderRecord::fromPADJson(Json::parse(json.toStdString())).is_paid, paid);
    }

    void parcelCreatedDate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected"); // invalid: absent

        QTest::newRow("date alone is local midnight") << "2024-12-26" << local(2024, 12, 26, 0, 0);
        QTest::newRow("T separator") << "2024-12-26T08:15:00" << local(2024, 12, 26, 8, 15);
        QTest::newRow("blank separator") << "2024-12-26 08:15:00" << local(2024, 12, 26, 8, 15);
        QTest::newRow("no seconds") << "2024-12-26T08:15" << local(2024, 12, 26, 8, 15);
        QTest::newRow("fraction") << "2024-12-26T08:15:07.25" << local(2024, 12, 26, 8, 15, 7, 250);
        QTest::newRow("long fraction keeps milliseconds")
            << "2024-12-26T08:15:07.123456" << local(2024, 12, 26, 8, 15, 7, 123);
        QTest::newRow("Z stays UTC") << "2024-12-26T08:15:00Z" << utc(2024, 12, 26, 8, 15);
        QTest::newRow("positive offset to UTC")
            << "2024-12-26T08:15:00+07:00" << utc(2024, 12, 26, 1, 15);
        QTest::newRow("negative offset to UTC, next day")
            << "2024-12-26T22:30:00-02:30" << utc(2024, 12, 27, 1, 0);
        QTest::newRow("fraction and zone")
            << "2024-12-26T08:15:00.5Z" << utc(2024, 12, 26, 8, 15, 0, 500);
        QTest::newRow("offset without colon")
            << "2024-12-26T08:15:00+0700" << utc(2024, 12, 26, 1, 15);
        QTest::newRow("offset in hours only")
            << "2024-12-26T08:15:00+07" << utc(2024, 12, 26, 1, 15);
        QTest::newRow("negative offset in hours only, next day")
            << "2024-12-26T22:30:00-05" << utc(2024, 12, 27, 3, 30);
        QTest::newRow("lowercase t and z") << "2024-12-26t08:15:00z" << utc(2024, 12, 26, 8, 15);
        QTest::newRow("offset of three digits") << "2024-12-26T08:15:00+070" << QDateTime();
        QTest::newRow("minutes of offset out of range")
            << "2024-12-26T08:15:00+0760" << QDateTime();
        QTest::newRow("day out of month") << "2024-02-30" << QDateTime();
        QTest::newRow("hour out of range") << "2024-12-26T24:00:00" << QDateTime();
        QTest::newRow("offset out of range") << "2024-12-26T08:15:00+24:00" << QDateTime();
        QTest::newRow("day first") << "26/12/2024" << QDateTime();
        QTest::newRow("trailing text") << "2024-12-26T08:15:00 UTC" << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
    }

    void parcelCreatedDate()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);

        const auto record =
            OrderRecord::fromPADJson(Json{{"created_at", text.toStdString()}});
        QCOMPARE(record.createdDate.has_value(), expected.isValid());
        if (expected.isValid()) {
            QCOMPARE(*record.createdDate, expected);
            // Formatting follows the zone it holds, so UTC must stay UTC.
            QCOMPARE(record.createdDate->timeSpec(), expected.timeSpec());
        }
    }

    void isCorp_data()
    {
        QTest::addColumn<char>("service");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("fails");

        for (const char service : {'T', 'P', 'F'}) {
            const QByteArray s(1, service);
            QTest::newRow(s + ": false") << service << QByteArray(R"({"is_corp": false})") << false;
            QTest::newRow(s + ": true") << service << QByteArray(R"({"is_corp": true})") << false;
            QTest::newRow(s + ": null") << service << QByteArray(R"({"is_corp": null})") << false;
            QTest::newRow(s + ": absent") << service << QByteArray("{}") << false;
            QTest::newRow(s + ": number 1") << service << QByteArray(R"({"is_corp": 1})") << true;
            QTest::newRow(s + ": text") << service << QByteArray(R"({"is_corp": "true"})") << true;
        }
    }

    void isCorp()
    {
        QFETCH(char, service);
        QFETCH(QByteArray, json);
        QFETCH(bool, fails);

        bool failed = false;
        try {
            readerFor(service)(Json::parse(json.toStdString()));
        } catch (const RecordError &) {
            failed = true;
        }
        QCOMPARE(failed, fails);
    }
};

QTEST_GUILESS_MAIN(TestOrderRecord)
#include "tst_order_record.moc"
