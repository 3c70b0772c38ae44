#include "../service/service_test_support.h"
#include "check_context.h"
#include "check_run.h"
#include "recorded_warnings.h"
#include "recording_share_facility.h"
#include "service_kind.h"
#include "service_scan.h"

#include <QTest>

#include <memory>
#include <optional>

namespace {

// Looks up the configured history path of kind T, used both to inject the fault and to count the
// requests that arrived.
QString tripHistoryPath()
{
    return configText(serviceKind(QStringLiteral("T"))->historyPath);
}

} // namespace

// What goes first while a scan waits for the service: every frame must end, none stays
// suspended, and nothing is reported to what is gone.
class TestRunLifetime : public QObject {
    Q_OBJECT

    StandInService _standIn;

private slots:
    // Port 0 lets the system pick a free port; baseUrl() later gives the address the client is
    // pointed at.
    void initTestCase() { _standIn.listen(0); }
    void init() { _standIn.reset(); }

    void whatGoesFirst_data()
    {
        QTest::addColumn<bool>("runGoesFirst");
        QTest::newRow("the client goes while the run waits: the service fails by that name")
            << false;
        QTest::newRow("the run goes, then the client: the scan ends unseen") << true;
    }

    void whatGoesFirst()
    {
        // runGoesFirst picks the teardown order: true destroys the run before the client, false
        // destroys the client while the run still waits.
        QFETCH(bool, runGoesFirst);
        MemoryPreferencesStore store;
        Session config;
        config.setUserInfo(std::make_shared<UserRecord>(
            UserRecord{QStringLiteral("Demo"), QStringLiteral("U-1"), QStringLiteral("t-1")}));
        auto client = std::make_unique<ServiceClient>(
            config, ServiceClient::Options{.baseAddress = _standIn.baseUrl().toString()});
        client->initDomain(QStringLiteral("prod"));
        ApiService api(*client, store, config);
        RecordingShareFacility share;
        CheckContext context(api, share);
        auto run = std::make_unique<CheckRun>(&context);
        run->setServices({QStringLiteral("T")});
        // noAnswer keeps the first history request pending, so each teardown below happens while
        // the scan is waiting on the service.
        _standIn.injectFault(tripHistoryPath(), StandInService::Fault::noAnswer());

        // Constructed before the scan starts, so warnings raised during either teardown are in
        // lines() when they are checked.
        const Warnings warnings;
        run->startToCheck();
        // Tearing down only after the request has arrived makes sure the call is actually in
        // flight, not merely queued.
        QTRY_COMPARE(_standIn.requests(tripHistoryPath()).size(), 1);
        if (runGoesFirst) {
            run.reset();
            client.reset();
            // The short wait gives any late callback a turn of the event loop before the warnings
            // are inspected.
            QTest::qWait(50);
            QCOMPARE(warnings.lines().filter(QStringLiteral("failed")), QStringList());
            return;
        }
        client.reset();
        // The run must leave busy on its own once its client is gone; without that the scan would
        // stay suspended and QTRY_VERIFY would time out.
        QTRY_VERIFY(!run->busy());
        QCOMPARE(run->result()->failedServices(), QStringList{QStringLiteral("T")});
        const std::optional<ServiceSummary> summary = run->scan(QStringLiteral("T"))->summary();
        QVERIFY(summary);
        QCOMPARE(summary->failure, QStringLiteral("Chương trình đang đóng, cuộc gọi đã dừng"));
    }
};

QTEST_GUILESS_MAIN(TestRunLifetime)
#include "tst_run_lifetime.moc"
