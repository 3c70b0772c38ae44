#include "../check/check_test_support.h"
#include "check_run.h"
#include "json.h"
#include "service_kind.h"
#include "service_row_model.h"
#include "service_scan.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <string>

using namespace std::chrono_literals;

namespace {

const QDate today(2025, 3, 10); // billing period 26/02/2025 to 25/03/2025

// How a scan of many cached trips ends.
enum class Ending { Finished, Failed, Stopped };

// Every trip carries the same amount, 45000, so a full count totals orders × 45000.
Json trip(const std::string &id, const char *created)
{
    return {{"engagement_id", id}, {"created_at", created}, {"amount", 45000},
            {"debt_money", 0},     {"pickup_address", "A"}, {"drop_address", "B"}};
}

// The detail answer cached for every order; the payment field's name comes from the encoded
// config.
QString paidAnswer()
{
    const Json answer = {{configText(EncodedConfig::tripPaymentField).toStdString(), 25},
                         {"data", {{"payment_mode", 25}, {"status", 2}}}};
    return QString::fromStdString(answer.dump());
}

} // namespace

// Registered so that Ending can serve as a QTest data column.
Q_DECLARE_METATYPE(Ending)

class TestServiceRowModel : public QObject {
    Q_OBJECT

    StandInService _standIn{StandInOptions{.today = today}};

private slots:
    void initTestCase()
    {
        // A line for each cached answer would drown the failures.
        QLoggingCategory::setFilterRules(QStringLiteral("tallyvane.*.debug=false"));
        _standIn.listen(0);
    }

    void init() { _standIn.reset(); }

    // A scan answered from the cache publishes its progress thousands of times in a short time;
    // the row tells of it a few times, and tells of the scan's end in the same moment the scan
    // ends, with nothing older told after it.
    void progressIsCoalescedAndTheEndToldAtOnce_data()
    {
        QTest::addColumn<Ending>("ending");

        QTest::newRow("all counted") << Ending::Finished;
        // The last check is asked of the service, slowly, and fails.
        QTest::newRow("the last check fails") << Ending::Failed;
        QTest::newRow("stopped between two checks") << Ending::Stopped;
    }

    void progressIsCoalescedAndTheEndToldAtOnce()
    {
        QFETCH(Ending, ending);
        const StandInAccount account = StandInService::demoAccount();
        // The clock is fixed at noon on `today`, so the billing period is the same on every run.
        StandInCheck check(_standIn, [] { return QDateTime(today, QTime(12, 0)); });
        check.config.setUserInfo(
            std::make_shared<UserRecord>(
                UserRecord{account.userName, account.userId, account.accessToken}));
        CheckRun run(&check.context);

        // Large enough that the scan publishes thousands of times within a short run.
        constexpr int orders = 3000;
        Json list = Json::array();
        for (int i = 0; i < orders; ++i) {
            const std::string id = "o" + std::to_string(i);
            list.push_back(trip(id, "2025-03-05 10:00:00"));
            check.store->cachedAnswers.insert(QString::fromStdString(id), paidAnswer());
        }
        // Falls before the period, so it is not counted. The expected text below counts only the
        // 3000.
        list.push_back(trip("old", "2025-02-20 10:00:00"));
        _standIn.injectFault(configText(serviceKind("T")->historyPath),
                             StandInService::Fault::raw(
                                 200, QByteArray::fromStdString(
                                          Json{{"code", 143}, {"data", list}}.dump())));
        if (ending == Ending::Failed) {
            // Only o2999 loses its cached answer, so only the last check goes to the service,
            // slowed by 1000 ms.
            check.store->cachedAnswers.remove(QStringLiteral("o%1").arg(orders - 1));
            _standIn.injectFault(configText(EncodedConfig::pathTripDetail),
                                 StandInService::Fault::latency(1000ms));
            // The warning for that order is expected. The $ anchor lets "o2999" match but not a
            // longer id such as "o29990".
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("Không tìm thấy đơn hàng o%1$")
                                                        .arg(orders - 1)));
        }

        ServiceRowModel row(QStringLiteral("T"), &run);
        ServiceScan *scan = run.scan(QStringLiteral("T"));
        QList<ServiceSummary> told;
        // Records the summary behind each status change. value_or supplies a default when the row
        // has none yet.
        connect(&row, &ServiceRowModel::statusChanged, this,
                [&] { told.append(row.summary().value_or(ServiceSummary())); });
        // Made after the row's: runs once the row has heard of the same summary.
        int publishedWhileScanning = 0;
        std::optional<ServiceSummary> toldAtTheEnd;
        // A non-scanning summary marks the scan's end. At that moment, the row's latest report
        // should already be the end.
        connect(scan, &ServiceScan::summaryChanged, this, [&] {
            const ServiceSummary published = scan->summaryValue();
            if (published.scanning)
                ++publishedWhileScanning;
            else if (!told.isEmpty())
                toldAtTheEnd = told.last();
        });
        QTimer stopper;
        if (ending == Ending::Stopped) {
            // With a zero interval, the timer fires on every pass of the event loop. It stops the
            // run once 1000 checks (orders / 3) are done.
            stopper.setInterval(0);
            connect(&stopper, &QTimer::timeout, this, [&] {
                if (run.busy() && scan->summaryValue().checksDone >= orders / 3)
                    run.stop();
            });
            stopper.start();
        }

        run.setServices({QStringLiteral("T")});
        run.startToCheck();
        QTRY_VERIFY_WITH_TIMEOUT(!run.busy() && !scan->summaryValue().scanning, 60000);
        // Stopped so that no later timeout calls run.stop() on the finished run.
        stopper.stop();
        const ServiceSummary end = scan->summaryValue();
        QCOMPARE(end.stopped, ending == Ending::Stopped);
        QCOMPARE(end.failed(), ending == Ending::Failed);
        // A stopped scan has no records; both a finished and a failed scan have them.
        QCOMPARE(end.records.has_value(), ending != Ending::Stopped);

        QVERIFY(toldAtTheEnd);
        QVERIFY(!toldAtTheEnd->scanning);
        QCOMPARE(toldAtTheEnd->stopped, end.stopped);
        QCOMPARE(toldAtTheEnd->failure, end.failure);
        QCOMPARE(toldAtTheEnd->checksDone, end.checksDone);
        // Progress held back when the scan ended is dropped: it is older than the end.
        QTest::qWait(300);
        QVERIFY(!told.last().scanning);
        // A finished scan reads 3000 trips and 3000 × 45000 = 135.000.000đ, in dot grouping.
        QCOMPARE(row.statusText(), ending == Ending::Finished
                                       ? QStringLiteral("=> %1 chuyến | 135.000.000đ").arg(orders)
                                   : ending == Ending::Failed
                                       ? QStringLiteral("Lỗi: ") + end.failure
                                       : QStringLiteral("Đã dừng: bấm Dừng trước khi tính xong"));

        qsizetype toldWhileScanning = 0;
        for (const ServiceSummary &summary : std::as_const(told))
            toldWhileScanning += summary.scanning ? 1 : 0;
        // At least 1000 scanning publications are required. The next check allows the row at most
        // a tenth of them; for example, 3000 published permits at most 300 reports.
        QVERIFY(publishedWhileScanning >= orders / 3);
        QVERIFY(toldWhileScanning > 0);
        QVERIFY2(toldWhileScanning * 10 <= publishedWhileScanning,
                 qPrintable(QStringLiteral("%1 told of %2").arg(toldWhileScanning)
                                .arg(publishedWhileScanning)));
        // The 1000 ms delay before the last check leaves time for the row to report 2999 checks
        // done while still scanning.
        if (ending == Ending::Failed) {
            // While the last check was on its way, the progress before it was told.
            const auto before = std::find_if(told.cbegin(), told.cend(), [&](const auto &summary) {
                return summary.scanning && summary.checksDone == orders - 1;
            });
            QVERIFY(before != told.cend());
        }
    }
};

QTEST_GUILESS_MAIN(TestServiceRowModel)
#include "tst_service_row_model.moc"
