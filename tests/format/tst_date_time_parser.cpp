/*
 * Checks DateTimeParser::toStringWithFormat against a fixed local zone set once in initTestCase:
 * the value is written in its own zone, hh is the 12-hour hour with no AM/PM marker, quoted text
 * is copied, and an invalid date-time gives empty text. Malformed patterns, an unknown letter or
 * an unclosed quote, must throw std::invalid_argument.
 */
#include "date_time_parser.h"

#include <QTest>
#include <QTimeZone>

#include <ctime>
#include <stdexcept>

class TestDateTimeParser : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A fixed local zone, seven hours ahead of UTC, makes local and UTC values tell apart.
        qputenv("TZ", "Asia/Ho_Chi_Minh");
        // tzset applies the new TZ at once, so toLocalTime in the data slots, which run after
        // initTestCase, uses this zone.
        tzset();
    }

    void toStringWithFormat_data()
    {
        QTest::addColumn<QDateTime>("dateTime");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("expected");

        const QDate march7(2024, 3, 7);
        QTest::newRow("day and month padded") << QDateTime(march7, QTime(9, 0)) << "dd/MM"
                                              << "07/03";
        QTest::newRow("morning hour padded") << QDateTime(march7, QTime(9, 41)) << "hh:mm | dd/MM"
                                             << "09:41 | 07/03";
        QTest::newRow("afternoon on the 12-hour clock, no marker")
            << QDateTime(march7, QTime(14, 5)) << "hh:mm | dd/MM"
            << "02:05 | 07/03";
        QTest::newRow("noon is 12") << QDateTime(march7, QTime(12, 0)) << "hh:mm | dd/MM"
                                    << "12:00 | 07/03";
        QTest::newRow("13:00 is 01") << QDateTime(march7, QTime(13, 0)) << "hh:mm | dd/MM"
                                     << "01:00 | 07/03";
        // Hour 0 is written 12 on the 12-hour clock.
        QTest::newRow("half past midnight is 12")
            << QDateTime(march7, QTime(0, 30)) << "hh:mm | dd/MM"
            << "12:30 | 07/03";
        QTest::newRow("quoted literal") << QDateTime(march7, QTime(0, 30)) << "dd 'o''clock' MM"
                                        << "07 o'clock 03";

        // 20:00 UTC on 25 December is 03:00 on 26 December in the local zone.
        const QDateTime utc(QDate(2024, 12, 25), QTime(20, 0), Qt::UTC);
        QTest::newRow("UTC value written in UTC") << utc << "hh:mm | dd/MM"
                                                  << "08:00 | 25/12";
        // toLocalTime gives the same instant seven hours ahead, which crosses into the next day.
        QTest::newRow("same instant as local value written in local time")
            << utc.toLocalTime() << "hh:mm | dd/MM"
            << "03:00 | 26/12";
        // 20:00 at minus five hours is written in that offset, so its text matches the UTC row.
        QTest::newRow("fixed offset written in that offset")
            << QDateTime(QDate(2024, 12, 25), QTime(20, 0), QTimeZone(-5 * 3600)) << "hh:mm | dd/MM"
            << "08:00 | 25/12";
        // An invalid value gives empty text instead of throwing, even with a valid pattern.
        QTest::newRow("invalid date-time gives empty text") << QDateTime() << "dd/MM"
                                                            << "";
    }

    void toStringWithFormat()
    {
        QFETCH(QDateTime, dateTime);
        QFETCH(QString, pattern);
        QFETCH(QString, expected);

        QCOMPARE(DateTimeParser::toStringWithFormat(dateTime, pattern), expected);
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

        // A valid date-time means the exception can only come from the pattern.
        const QDateTime dateTime(QDate(2024, 3, 7), QTime(14, 5));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 DateTimeParser::toStringWithFormat(dateTime, pattern));
    }
};

QTEST_GUILESS_MAIN(TestDateTimeParser)
#include "tst_date_time_parser.moc"
