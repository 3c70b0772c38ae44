/*
 * Tests the notices CapWarnings::due gives for a total against a cap of 1,000,000. Each notice has
 * a mark for the threshold reached and a body text. Below 80 % there is none. Failed services add
 * a second notice and turn the amounts into lower bounds.
 */
#include "cap_warnings.h"
#include "money.h"

#include <QTest>

// What the daily check's notices say for a total against the cap.
class TestCapWarnings : public QObject {
    Q_OBJECT

private slots:
    void texts_data()
    {
        QTest::addColumn<double>("total");
        QTest::addColumn<QStringList>("failed");
        QTest::addColumn<QStringList>("marks");
        QTest::addColumn<QStringList>("bodies");

        // Expected amounts use Money::format, so the test follows the same number formatting as
        // the notices.
        const QString cap = Money::format(1000000);
        QTest::newRow("under 80 %: nothing") << 799999.0 << QStringList() << QStringList()
                                             << QStringList();
        // The mark names the threshold passed (80), while the body shows the real share, 85 %.
        QTest::newRow("80 %") << 850000.0 << QStringList() << QStringList{"80"}
                              << QStringList{"Đã dùng " + Money::format(850000) +
                                             " (85 % hạn mức " + cap + ")"};
        // A total equal to the cap takes the 90 mark, not 100.
        QTest::newRow("exactly the cap is 90 %, not over")
            << 1000000.0 << QStringList() << QStringList{"90"}
            << QStringList{"Đã dùng " + Money::format(1000000) + " (100 % hạn mức " + cap + ")"};
        // Over the cap, the body gives the excess: 1,250,000 − 1,000,000 = 250,000.
        QTest::newRow("over: by how much, then the cap")
            << 1250000.0 << QStringList() << QStringList{"100"}
            << QStringList{"Đã dùng " + Money::format(1250000) + ", vượt hạn mức " +
                           Money::format(250000) + " (hạn mức " + cap + ")"};
        // A failed service means both amounts can only be floors. The failure notice comes after
        // the threshold notice and names the service.
        QTest::newRow("over with a service missing: floors, and the failure named")
            << 1250000.0 << QStringList{"P"} << QStringList{"100", "failed"}
            << QStringList{"Đã dùng ít nhất " + Money::format(1250000) +
                               ", vượt hạn mức ít nhất " + Money::format(250000) + " (hạn mức " +
                               cap + ")",
                           "Không check được: P"};
    }

    void texts()
    {
        QFETCH(double, total);
        QFETCH(QStringList, failed);
        QFETCH(QStringList, marks);
        QFETCH(QStringList, bodies);

        QStringList gotMarks;
        QStringList gotBodies;
        // Notices are collected in the order due returns them, so the order of the marks is
        // checked too.
        for (const CapWarnings::Warning &warning : CapWarnings::due(total, 1000000, failed)) {
            gotMarks.append(warning.mark);
            gotBodies.append(warning.body);
        }
        QCOMPARE(gotMarks, marks);
        QCOMPARE(gotBodies, bodies);
    }
};

QTEST_GUILESS_MAIN(TestCapWarnings)
#include "tst_cap_warnings.moc"
