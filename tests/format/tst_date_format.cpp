/*
 * Checks DateFormat's three entry points against a fixed local zone: format writes a date-time
 * with a pattern in the value's own zone, orderTime writes the 24-hour "hh:mm | dd/MM" form in
 * local time, and parseLocal reads only strict "yyyy-MM-dd HH:mm:ss" text as a local date-time.
 * initTestCase must run first, since every expected string assumes the zone it sets, and orderTime
 * rows may switch the zone for one row and put it back afterwards. A pattern with an unknown
 * letter or an unclosed quote throws std::invalid_argument.
 */
#include "date_format.h"

#include <QTest>
#include <QTimeZone>

#include <ctime>
#include <stdexcept>

class TestDateFormat : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A fixed local zone, seven hours ahead of UTC, makes local and UTC values tell apart.
        qputenv("TZ", "Asia/Ho_Chi_Minh");
        // tzset makes the C library reread TZ now; without it, local conversions could keep the
        // zone the process started with.
        tzset();
    }

    void format_data()
    {
        QTest::addColumn<QDateTime>("dateTime");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("expected");

        const QDate march7(2024, 3, 7);
        QTest::newRow("day and month padded") << QDateTime(march7, QTime(9, 0)) << "dd/MM"
                                              << "07/03";
        QTest::newRow("morning hour padded") << QDateTime(march7, QTime(9, 41)) << "hh:mm | dd/MM"
                                             << "09:41 | 07/03";
        // In these patterns hh is the 12-hour hour and no AM/PM marker is written, so 14:05 gives
        // the same text as 02:05 would.
        QTest::newRow("afternoon on the 12-hour clock, no marker")
            << QDateTime(march7, QTime(14, 5)) << "hh:mm | dd/MM"
            << "02:05 | 07/03";
        QTest::newRow("noon is 12") << QDateTime(march7, QTime(12, 0)) << "hh:mm | dd/MM"
                                    << "12:00 | 07/03";
        QTest::newRow("13:00 is 01") << QDateTime(march7, QTime(13, 0)) << "hh:mm | dd/MM"
                                     << "01:00 | 07/03";
        // On the 12-hour clock hour 0 is written 12, so 00:30 becomes 12:30.
        QTest::newRow("half past midnight is 12")
            << QDateTime(march7, QTime(0, 30)) << "hh:mm | dd/MM"
            << "12:30 | 07/03";
        // Text in single quotes is copied as is, and two single quotes inside it write one quote.
        QTest::newRow("quoted literal") << QDateTime(march7, QTime(0, 30)) << "dd 'o''clock' MM"
                                        << "07 o'clock 03";

        // 20:00 UTC on 25 December is 03:00 on 26 December in the local zone.
        const QDateTime utc(QDate(2024, 12, 25), QTime(20, 0), Qt::UTC);
        // A UTC value is written in UTC: 20:00 is 08:00 on the 12-hour clock, on the same day.
        QTest::newRow("UTC value written in UTC") << utc << "hh:mm | dd/MM"
                                                  << "08:00 | 25/12";
        QTest::newRow("same instant as local value written in local time")
            << utc.toLocalTime() << "hh:mm | dd/MM"
            << "03:00 | 26/12";
        // 20:00 at minus five hours is written in that offset, so its text matches the UTC row
        // although the instants differ.
        QTest::newRow("fixed offset written in that offset")
            << QDateTime(QDate(2024, 12, 25), QTime(20, 0), QTimeZone(-5 * 3600)) << "hh:mm | dd/MM"
            << "08:00 | 25/12";
        QTest::newRow("invalid date-time gives empty text") << QDateTime() << "dd/MM"
                                                            << "";
    }

    void format()
    {
        QFETCH(QDateTime, dateTime);
        QFETCH(QString, pattern);
        QFETCH(QString, expected);

        QCOMPARE(DateFormat::format(dateTime, pattern), expected);
    }

    // Cards and reports: the 24-hour clock, in local time whatever zone the value is in.
    void orderTime_data()
    {
        QTest::addColumn<QDateTime>("dateTime");
        QTest::addColumn<QString>("expected");
        // TZ for the row; empty keeps the suite's zone.
        QTest::addColumn<QByteArray>("zone");

        const QDate march7(2024, 3, 7);
        // Here the hour is on the 24-hour clock, so half past midnight gives 00, unlike the format
        // rows.
        QTest::newRow("half past midnight is 00")
            << QDateTime(march7, QTime(0, 30)) << "00:30 | 07/03" << QByteArray();
        QTest::newRow("noon is 12")
            << QDateTime(march7, QTime(12, 0)) << "12:00 | 07/03" << QByteArray();
        QTest::newRow("afternoon is 13")
            << QDateTime(march7, QTime(13, 5)) << "13:05 | 07/03" << QByteArray();
        QTest::newRow("last minute of the day")
            << QDateTime(march7, QTime(23, 59)) << "23:59 | 07/03" << QByteArray();
        // 20:00 UTC on 25 December is 03:00 on 26 December in the local zone.
        QTest::newRow("UTC value in local time, the next day")
            << QDateTime(QDate(2024, 12, 25), QTime(20, 0), Qt::UTC) << "03:00 | 26/12"
            << QByteArray();
        // 08:00 at minus five hours is 13:00 UTC, which is 20:00 the same day seven hours ahead.
        QTest::newRow("fixed offset in local time")
            << QDateTime(QDate(2024, 12, 25), QTime(8, 0), QTimeZone(-5 * 3600)) << "20:00 | 25/12"
            << QByteArray();
        QTest::newRow("invalid gives empty text") << QDateTime() << "" << QByteArray();
        // Another zone for one row: what was learnt of the first zone must not stick.
        QTest::newRow("zone changed, summer time: 00:30 UTC before the switch")
            << QDateTime(QDate(2024, 3, 31), QTime(0, 30), Qt::UTC) << "01:30 | 31/03"
            << QByteArray("Europe/Berlin");
        // This zone moves from one to two hours ahead at 01:00 UTC, so 00:30 UTC in the row above
        // is 01:30 and 01:30 UTC here is 03:30.
        QTest::newRow("zone changed, summer time: 01:30 UTC after the switch")
            << QDateTime(QDate(2024, 3, 31), QTime(1, 30), Qt::UTC) << "03:30 | 31/03"
            << QByteArray("Europe/Berlin");
    }

    void orderTime()
    {
        QFETCH(QDateTime, dateTime);
        QFETCH(QString, expected);
        QFETCH(QByteArray, zone);

        // The TZ read here is the one initTestCase set; the scope guard puts it back when the slot
        // returns, even after a failing QCOMPARE returns early, so later rows run in the suite's
        // zone.
        const QByteArray usual = qgetenv("TZ");
        const auto restore = qScopeGuard([&] { qputenv("TZ", usual); });
        if (!zone.isEmpty())
            qputenv("TZ", zone);
        QCOMPARE(DateFormat::orderTime(dateTime), expected);
    }

    void parseLocal_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected"); // invalid stands for absent

        QTest::newRow("midnight") << "2024-12-26 00:00:00"
                                  << QDateTime(QDate(2024, 12, 26), QTime(0, 0));
        QTest::newRow("last second of a day")
            << "2025-01-25 23:59:59" << QDateTime(QDate(2025, 1, 25), QTime(23, 59, 59));
        QTest::newRow("leap day") << "2024-02-29 08:15:30"
                                  << QDateTime(QDate(2024, 2, 29), QTime(8, 15, 30));
        // Every row from here must give no value: blanks, zone marks, a T separator, missing
        // seconds, short or signed fields and non-ASCII digits are refused, and impossible
        // calendar or clock values are refused rather than rolled over.
        QTest::newRow("absent text") << QString() << QDateTime();
        QTest::newRow("empty text") << "" << QDateTime();
        QTest::newRow("day first with slashes") << "26/12/2024" << QDateTime();
        QTest::newRow("ISO T separator") << "2024-12-26T08:15:00" << QDateTime();
        QTest::newRow("trailing zone mark") << "2024-12-26 08:15:00Z" << QDateTime();
        QTest::newRow("leading blank") << " 2024-12-26 08:15:00" << QDateTime();
        QTest::newRow("without seconds") << "2024-12-26 08:15" << QDateTime();
        QTest::newRow("single-digit fields") << "2024-1-2 3:04:05" << QDateTime();
        QTest::newRow("blank-padded month") << "2024- 1-26 08:15:00" << QDateTime();
        QTest::newRow("signed field") << "2024-+1-26 08:15:00" << QDateTime();
        QTest::newRow("non-ASCII digits") << "٢٠٢٤-12-26 08:15:00" << QDateTime();
        QTest::newRow("30 February") << "2024-02-30 00:00:00" << QDateTime();
        QTest::newRow("month 13") << "2024-13-01 00:00:00" << QDateTime();
        QTest::newRow("hour 24") << "2024-12-26 24:00:00" << QDateTime();
        QTest::newRow("minute 60") << "2024-12-26 23:60:00" << QDateTime();
        QTest::newRow("year 0") << "0000-01-01 00:00:00" << QDateTime();
    }

    void parseLocal()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);

        const auto dateTime = DateFormat::parseLocal(text);
        QCOMPARE(dateTime.has_value(), expected.isValid());
        if (dateTime) {
            QCOMPARE(*dateTime, expected);
            // A parsed value must carry the local time spec, not UTC or an offset.
            QCOMPARE(dateTime->timeSpec(), Qt::LocalTime);
        }
    }

    void malformedPatternThrows_data()
    {
        QTest::addColumn<QString>("pattern");

        QTest::newRow("unknown pattern letter") << "dd/MM jj";
        QTest::newRow("unterminated quote") << "dd/MM 'at";
    }

    void malformedPatternThrows()
    {
        QFETCH(QString, pattern);

        // The date-time is valid, so the exception can only come from the pattern.
        const QDateTime dateTime(QDate(2024, 3, 7), QTime(14, 5));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, DateFormat::format(dateTime, pattern));
    }
};

QTEST_GUILESS_MAIN(TestDateFormat)
#include "tst_date_format.moc"
