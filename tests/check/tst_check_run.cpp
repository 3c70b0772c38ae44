/*
 * Tests CheckRun by calling onFinishLoadService by hand in place of its scans. The Fixture writes
 * each signal as text into events, so tests can assert the exact order of what is published.
 * Covered: the 26th-to-25th period, the run queue and its order, duplicate and unknown codes,
 * failures and stops, results that go stale, and incomplete runs kept beside a complete result.
 * Also covered: the shared report, logout and dispose.
 */
#include "run_report.h"
#include "api_service.h"
#include "check_context.h"
#include "session.h"
#include "service_client.h"
#include "check_run.h"
#include "service_scan.h"
#include "memory_preferences_store.h"
#include "recording_share_facility.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// At 10 March 2025 the current period is 26 February to 25 March.
const QDateTime tenthOfMarch(QDate(2025, 3, 10), QTime(9, 30), Qt::LocalTime);

// A coordinator on a fixed day, with every published value written to `events` in order.
struct Fixture {
    // The clock captures now by value, so every reading returns the same instant.
    explicit Fixture(const QDateTime &now = tenthOfMarch)
        : context(api, share, [now] { return now; })
    {
        // The tests report for the scans themselves.
        for (ServiceScan *scan : checkRun.scans())
            scan->dispose();
        // Busy and total are written as "busy true/false" and "total N", or "total none" when the
        // total is invalid.
        QObject::connect(&checkRun, &CheckRun::busyChanged, [this] {
            events << (checkRun.busy() ? QStringLiteral("busy true") : QStringLiteral("busy false"));
        });
        QObject::connect(&checkRun, &CheckRun::totalChanged, [this] {
            events << (checkRun.total().isValid()
                           ? QStringLiteral("total %1").arg(checkRun.total().toDouble())
                           : QStringLiteral("total none"));
        });
        QObject::connect(&checkRun, &CheckRun::failedServicesChanged, [this] {
            // The failed list is joined with commas. With no result, or no failures, the event is
            // "failed " with nothing after it.
            events << QStringLiteral("failed ") +
                          (checkRun.result() ? checkRun.result()->failedServices().join(u',')
                                             : QString());
        });
        QObject::connect(&checkRun, &CheckRun::currentServiceAnnounced, [this](const QString &service) {
            events << QStringLiteral("announce ") + service;
        });
    }

    // The coordinator makes no calls: the service layer is only there to be handed over.
    MemoryPreferencesStore store;
    // Members initialise in declaration order. The service layer needs config and store, context
    // takes api and share, and checkRun takes context, so moving any of them up breaks
    // construction.
    Session config;
    ServiceClient http{config};
    ApiService api{http, store, config};
    RecordingShareFacility share;
    CheckContext context;
    CheckRun checkRun{&context};
    QStringList events;
};

} // namespace

class TestCheckRun : public QObject {
    Q_OBJECT

private slots:
    void setDate_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QDate>("end");

        // Before the 26th the period ends on the 25th of this month. From the 26th on, it starts
        // that day.
        QTest::newRow("before the 26th: month ending this month")
            << QDate(2025, 3, 10) << 0 << QDate(2025, 2, 26) << QDate(2025, 3, 25);
        QTest::newRow("on the 25th: still the month ending today")
            << QDate(2025, 3, 25) << 0 << QDate(2025, 2, 26) << QDate(2025, 3, 25);
        QTest::newRow("on the 26th: the month starting today")
            << QDate(2025, 3, 26) << 0 << QDate(2025, 3, 26) << QDate(2025, 4, 25);
        // Each step of offset moves back one whole period: from 10 March, offset 1 gives 26
        // January to 25 February.
        QTest::newRow("previous month")
            << QDate(2025, 3, 10) << 1 << QDate(2025, 1, 26) << QDate(2025, 2, 25);
        QTest::newRow("late December: ends in January of the next year")
            << QDate(2024, 12, 27) << 0 << QDate(2024, 12, 26) << QDate(2025, 1, 25);
        QTest::newRow("late December, previous month")
            << QDate(2024, 12, 27) << 1 << QDate(2024, 11, 26) << QDate(2024, 12, 25);
        QTest::newRow("early January: starts in December of the year before")
            << QDate(2025, 1, 5) << 0 << QDate(2024, 12, 26) << QDate(2025, 1, 25);
        QTest::newRow("early January, previous month: starts in November of the year before")
            << QDate(2025, 1, 5) << 1 << QDate(2024, 11, 26) << QDate(2024, 12, 25);
        QTest::newRow("26 December")
            << QDate(2024, 12, 26) << 0 << QDate(2024, 12, 26) << QDate(2025, 1, 25);
        QTest::newRow("25 January")
            << QDate(2025, 1, 25) << 0 << QDate(2024, 12, 26) << QDate(2025, 1, 25);
    }

    void setDate()
    {
        QFETCH(QDate, today);
        QFETCH(int, offset);
        QFETCH(QDate, start);
        QFETCH(QDate, end);

        Fixture f(QDateTime(today, QTime(12, 0), Qt::LocalTime));
        f.checkRun.setDate(offset);

        // The period covers whole days: it starts at midnight and ends at 23:59:59 local time.
        QCOMPARE(f.checkRun.periodStart(), QDateTime(start, QTime(0, 0), Qt::LocalTime));
        QCOMPARE(f.checkRun.periodEnd(), QDateTime(end, QTime(23, 59, 59), Qt::LocalTime));
    }

    void runVisitsServicesInSelectionOrderAndPublishesOnceAtTheEnd()
    {
        Fixture f;
        f.checkRun.setServices({"P", "F", "T"});

        f.checkRun.startToCheck();
        // Each report announces the next service. The total and busy false follow only the last
        // one.
        f.checkRun.onFinishLoadService("P", 100, "parcel;");
        f.checkRun.onFinishLoadService("F", 20.5, "food;");
        f.checkRun.onFinishLoadService("T", 3000, "trip;");

        // 100 + 20.5 + 3000 = 3120.5, published once after the last announcement.
        const QStringList expected{"busy true",  "announce P",   "announce F",
                                   "announce T", "total 3120.5", "busy false"};
        QCOMPARE(f.events, expected);
        QCOMPARE(f.checkRun.total().toDouble(), 3120.5);

        QCOMPARE(f.checkRun.result()->blocks, QStringLiteral("parcel;food;trip;"));
    }

    // With no setServices, the run uses the fixture's selection, which these events show as T, P,
    // F.
    void changingTheSelectionDuringARunKeepsItsQueue()
    {
        Fixture f;
        f.checkRun.startToCheck();
        // A selection made after the start does not reach the queue, so F alone is not what runs.
        f.checkRun.setServices({"F"});
        f.checkRun.onFinishLoadService("T", 1, "");
        f.checkRun.onFinishLoadService("P", 2, "");
        f.checkRun.onFinishLoadService("F", 3, "");

        const QStringList expected{"busy true",  "announce T", "announce P",
                                   "announce F", "total 6",    "busy false"};
        QCOMPARE(f.events, expected);
    }

    void secondRunRepeatsTheAnnouncementAndStartsAfresh()
    {
        Fixture f;
        f.checkRun.setServices({"P"});
        f.checkRun.startToCheck();
        f.checkRun.onFinishLoadService("P", 50, "first;");
        f.checkRun.startToCheck();
        f.checkRun.onFinishLoadService("P", 7, "second;");

        // The second run starts from zero: its total is 7, not 57, and its blocks replace the
        // first run's.
        const QStringList expected{"busy true", "announce P", "total 50", "busy false",
                                   "busy true", "announce P", "total 7",  "busy false"};
        QCOMPARE(f.events, expected);

        QCOMPARE(f.checkRun.result()->blocks, QStringLiteral("second;"));
    }

    void startWhileRunningIsIgnored()
    {
        Fixture f;
        f.checkRun.startToCheck();
        f.checkRun.onFinishLoadService("T", 10, "trip;");
        // This start is ignored while busy, so no second "busy true" appears and T is not
        // announced again.
        f.checkRun.startToCheck();
        f.checkRun.onFinishLoadService("P", 20, "parcel;");
        f.checkRun.onFinishLoadService("F", 30, "food;");

        const QStringList expected{"busy true",  "announce T", "announce P",
                                   "announce F", "total 60",   "busy false"};
        QCOMPARE(f.events, expected);
        QCOMPARE(f.checkRun.result()->blocks, QStringLiteral("trip;parcel;food;"));
    }

    void failedServicesArePublishedJustBeforeTheTotal()
    {
        Fixture f;
        f.checkRun.startToCheck();
        // The fourth argument marks the service failed. F passes an empty string and is still
        // failed, so the argument's presence counts, not its text.
        f.checkRun.onFinishLoadService("T", 0, "", "Hệ thống bận");
        f.checkRun.onFinishLoadService("P", 20, "");
        f.checkRun.onFinishLoadService("F", 0, "", "");
        // Failed services add nothing: only P's 20 is in the total.
        QCOMPARE(f.checkRun.result()->failedServices(), (QStringList{"T", "F"}));

        // A run without failures clears them; logout has nothing left to clear.
        f.checkRun.startToCheck();
        f.checkRun.onFinishLoadService("T", 1, "");
        // During the second run, the result is still the first run's until the run ends.
        QCOMPARE(f.checkRun.result()->failedServices(), (QStringList{"T", "F"}));
        f.checkRun.onFinishLoadService("P", 2, "");
        f.checkRun.onFinishLoadService("F", 3, "");
        f.checkRun.logout();

        const QStringList expected{"busy true",  "announce T", "announce P", "announce F",
                                   "failed T,F", "total 20",   "busy false", "busy true",
                                   "announce T", "announce P", "announce F", "failed ",
                                   "total 6",    "busy false", "total none"};
        QCOMPARE(f.events, expected);
    }

    void logoutClearsFailedServices()
    {
        Fixture f;
        f.checkRun.setServices({"T"});
        f.checkRun.startToCheck();
        f.checkRun.onFinishLoadService("T", 0, "", "Lỗi");
        f.events.clear();

        f.checkRun.logout();
        QCOMPARE(f.events, (QStringList{"failed ", "total none"}));
        QVERIFY(!f.checkRun.result());
    }

    void codesNoScanAnswersAreFailedAndTheRunEnds_data()
    {
        QTest::addColumn<QStringList>("services");
        QTest::addColumn<QStringList>("expected");

        // A code no scan answers is never announced. It is listed as failed at the end, before the
        // total. The blank in " P" makes it such a code.
        QTest::newRow("stored selection with a blank")
            << QStringList{"T", " P"}
            << QStringList{"busy true", "announce T", "failed  P", "total 10", "busy false"};
        QTest::newRow("code no longer offered, first")
            << QStringList{"X", "P"}
            << QStringList{"busy true", "announce P", "failed X", "total 10", "busy false"};
        // The empty code is failed, but it joins to nothing, so its event reads "failed ".
        QTest::newRow("empty code in the middle")
            << QStringList{"T", "", "F"} << QStringList{"busy true", "announce T", "announce F",
                                                        "failed ",   "total 20",   "busy false"};
        // With only unknown codes nothing is announced, yet the run still ends with a total of 0.
        QTest::newRow("only unknown codes")
            << QStringList{"X", "Y"}
            << QStringList{"busy true", "failed X,Y", "total 0", "busy false"};
    }

    void codesNoScanAnswersAreFailedAndTheRunEnds()
    {
        QFETCH(QStringList, services);
        QFETCH(QStringList, expected);
        Fixture f;
        f.checkRun.setServices(services);
        // Each offered service reports 10 as soon as it is announced, as its scan would.
        QObject::connect(
            &f.checkRun, &CheckRun::currentServiceAnnounced, &f.checkRun,
            [&f](const QString &service) { f.checkRun.onFinishLoadService(service, 10, service); });

        f.checkRun.startToCheck();

        QCOMPARE(f.events, expected);
        QVERIFY(!f.checkRun.busy());
    }

    void startWithNoSelectedServiceDoesNothing()
    {
        Fixture f;
        f.checkRun.setServices({});
        f.checkRun.startToCheck();

        // An empty selection starts nothing: no busy, no announcement and no total.
        QVERIFY(f.events.isEmpty());
        QVERIFY(!f.checkRun.busy());
        QVERIFY(!f.checkRun.total().isValid());
    }

    void logoutEmptiesTheTotal()
    {
        Fixture f;
        f.checkRun.setServices({"T"});
        f.checkRun.startToCheck();
        f.checkRun.onFinishLoadService("T", 10, "");
        f.events.clear();

        f.checkRun.logout();

        // With no failures left, logout publishes only the emptied total.
        QCOMPARE(f.events, QStringList{"total none"});
        QVERIFY(!f.checkRun.total().isValid());
    }

    void shareReport_data()
    {
        QTest::addColumn<bool>("runFirst");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("subject");

        // With no run yet, the subject uses the current period and the text is empty.
        QTest::newRow("before any run: empty text, current period")
            << false << 0 << ""
            << "Check vexacorp [26/02 -> 25/03]";
        // setDate(1) moves the choice back, yet the subject keeps the period of the run that made
        // the result.
        QTest::newRow("month changed after a run: that run's text under its own period")
            << true << 1 << "trip;"
            << "Check vexacorp [26/02 -> 25/03]";
    }

    void shareReport()
    {
        QFETCH(bool, runFirst);
        QFETCH(int, offset);
        QFETCH(QString, text);
        QFETCH(QString, subject);

        Fixture f;
        if (runFirst) {
            f.checkRun.setServices({"T"});
            f.checkRun.startToCheck();
            f.checkRun.onFinishLoadService("T", 10, "trip;");
        }
        f.checkRun.setDate(offset);
        // What the facility did is the screen's to say.
        f.share.outcome = {true, false};
        const std::optional<ShareOutcome> outcome = f.checkRun.shareReport(2000000.0);

        QCOMPARE(f.share.shares.size(), 1);
        // Before any run nothing at all, not even a summary.
        QCOMPARE(f.share.shares[0].text.isEmpty(), text.isEmpty());
        // The run's blocks end the shared text, after whatever RunReport puts before them.
        QCOMPARE(f.share.shares[0].text.right(text.size()), text);
        QCOMPARE(f.share.shares[0].subject, subject);
        QCOMPARE(f.checkRun.result().has_value(), runFirst);
        if (runFirst) {
            QCOMPARE(f.share.shares[0].text, RunReport::text(*f.checkRun.result(), 2000000.0));
            QCOMPARE(f.checkRun.result()->blocks, text);
        }
        QVERIFY(outcome && outcome->copied && !outcome->sendOffered);
    }

    void nothingSharedWithoutAContext()
    {
        CheckRun checkRun;
        // With no context, shareReport warns and returns no outcome.
        QTest::ignoreMessage(QtWarningMsg, "CheckRun.shareReport: no context, nothing shared");
        QVERIFY(!checkRun.shareReport(0.0));
    }

    void duplicateCodesAreKeptOnce_data()
    {
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QStringList>("kept");

        QTest::newRow("T,T") << QStringList{"T", "T"} << QStringList{"T"};
        // The first place of a code is kept, so T stays ahead of P.
        QTest::newRow("T,P,T: the first place kept")
            << QStringList{"T", "P", "T"} << QStringList{"T", "P"};
        QTest::newRow("P,F,P,F,T")
            << QStringList{"P", "F", "P", "F", "T"} << QStringList{"P", "F", "T"};
        QTest::newRow("no duplicate: order untouched")
            << QStringList{"F", "T"} << QStringList{"F", "T"};
    }

    // A code listed twice is scanned and counted once.
    void duplicateCodesAreKeptOnce()
    {
        QFETCH(QStringList, given);
        QFETCH(QStringList, kept);
        Fixture f;
        QObject::connect(
            &f.checkRun, &CheckRun::currentServiceAnnounced, &f.checkRun,
            [&f](const QString &service) { f.checkRun.onFinishLoadService(service, 10, ""); });

        f.checkRun.setServices(given);
        QCOMPARE(f.checkRun.services(), kept);
        f.checkRun.startToCheck();

        // Each kept code reports 10 once, so the total is 10 × kept.
        QCOMPARE(f.checkRun.total().toDouble(), 10.0 * kept.size());
        QCOMPARE(f.checkRun.result()->codes(), kept);
    }

    void stopEndsTheRunAtOnce_data()
    {
        QTest::addColumn<int>("reported"); // services that reported before "Dừng"
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("stopped");

        // A stop during the first scan counts nothing: every service is both failed and stopped,
        // and the total is 0.
        QTest::newRow("during the first scan")
            << 0 << QStringList{"busy true", "announce T", "failed T,P,F", "total 0", "busy false"}
            << QStringList{"T", "P", "F"};
        // The first two reports give 10 + 20 = 30. Only F, the scan under way, is stopped.
        QTest::newRow("during the last scan: the others counted")
            << 2 << QStringList{"busy true", "announce T", "announce P", "announce F",
                                "failed F",  "total 30",   "busy false"}
            << QStringList{"F"};
    }

    // "Dừng" publishes what was counted, names what was not, and the late report of the scan
    // that was under way changes nothing.
    void stopEndsTheRunAtOnce()
    {
        QFETCH(int, reported);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, stopped);
        Fixture f;
        f.checkRun.startToCheck();
        const QStringList services = f.checkRun.services();
        for (int i = 0; i < reported; ++i)
            f.checkRun.onFinishLoadService(services.at(i), 10 + 10 * i, services.at(i));

        // Before the stop, the run wants the scan of the service it is waiting for.
        QVERIFY(f.checkRun.wantsScan(services.at(reported)));
        f.checkRun.stop();
        QCOMPARE(f.events, expected);
        QCOMPARE(f.checkRun.result()->stoppedServices(), stopped);
        for (const QString &service : services)
            QVERIFY(!f.checkRun.wantsScan(service));

        // The late report and a second stop publish nothing, so the events stay as they were.
        f.checkRun.onFinishLoadService(services.at(reported), 1000, "late;");
        f.checkRun.stop();
        QCOMPARE(f.events, expected);
        f.checkRun.shareReport(0.0);
        QVERIFY(!f.share.shares.last().text.contains(u"late"));

        // The next run wants its scans again and clears what the stop left.
        f.checkRun.startToCheck();
        // Only the service under way is wanted, so the last one is not wanted yet.
        QVERIFY(f.checkRun.wantsScan(services.first()));
        QVERIFY(!f.checkRun.wantsScan(services.last()));
        for (const QString &service : services)
            f.checkRun.onFinishLoadService(service, 1, "");
        QVERIFY(f.checkRun.result()->stoppedServices().isEmpty());
        QVERIFY(f.checkRun.result()->failedServices().isEmpty());
        // Three reports of 1 give 3, and the stop's lists are empty again.
        QCOMPARE(f.checkRun.total().toDouble(), 3.0);
    }

    // A report from a service the run is not waiting for is dropped: after a stop, a scan still
    // in flight would otherwise take the place of the next run's.
    void reportOutOfTurnIsDropped()
    {
        Fixture f;
        f.checkRun.startToCheck();
        // The run is waiting for T, so P's 5 is dropped and counted nowhere.
        f.checkRun.onFinishLoadService("P", 5, "parcel;");
        f.checkRun.onFinishLoadService("T", 1, "");
        f.checkRun.onFinishLoadService("P", 2, "");
        f.checkRun.onFinishLoadService("F", 3, "");
        QCOMPARE(f.checkRun.total().toDouble(), 6.0);
        // The run has ended, so this repeated F report changes neither the total nor busy.
        f.checkRun.onFinishLoadService("F", 3, "");
        QCOMPARE(f.checkRun.total().toDouble(), 6.0);
        QVERIFY(!f.checkRun.busy());
    }

    void resultIsStaleOnceTheChoiceMoves_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QStringList>("services");
        QTest::addColumn<bool>("stale");

        // Order does not matter. A different month, or a service added or removed, makes the
        // result stale.
        QTest::newRow("unchanged") << 0 << QStringList{"T", "P"} << false;
        QTest::newRow("same services in another order") << 0 << QStringList{"P", "T"} << false;
        QTest::newRow("previous month") << 1 << QStringList{"T", "P"} << true;
        QTest::newRow("a service unticked") << 0 << QStringList{"T"} << true;
        QTest::newRow("a service ticked") << 0 << QStringList{"T", "P", "F"} << true;
    }

    // The published result belongs to the period and services of its run, and the run's start.
    void resultIsStaleOnceTheChoiceMoves()
    {
        QFETCH(int, offset);
        QFETCH(QStringList, services);
        QFETCH(bool, stale);
        Fixture f;
        f.checkRun.setServices({"T", "P"});
        QVERIFY(!f.checkRun.isResultStale());
        f.checkRun.startToCheck();
        f.checkRun.setDate(offset);
        f.checkRun.setServices(services);
        // Changes during the run do not alter what it counted.
        f.checkRun.onFinishLoadService("T", 1, "");
        f.checkRun.onFinishLoadService("P", 1, "");

        QCOMPARE(f.checkRun.isResultStale(), stale);
        // The result keeps the codes, period and start time of its own run, whatever was chosen
        // during it.
        QCOMPARE(f.checkRun.result()->codes(), (QStringList{"T", "P"}));
        QCOMPARE(f.checkRun.result()->periodStart.date(), QDate(2025, 2, 26));
        QCOMPARE(f.checkRun.result()->periodEnd.date(), QDate(2025, 3, 25));
        QCOMPARE(f.checkRun.result()->startedAt, tenthOfMarch);
        // Going back to the run's choice makes the result current again.
        f.checkRun.setDate(0);
        f.checkRun.setServices({"T", "P"});
        QVERIFY(!f.checkRun.isResultStale());
    }

    void incompleteRunAfterACompleteOne_data()
    {
        QTest::addColumn<int>("offset");  // of the second run, against the first
        QTest::addColumn<bool>("stopped"); // the second run stopped, else a service failed
        QTest::addColumn<bool>("keptBeside");

        QTest::newRow("stopped, same period: the complete total stays") << 0 << true << true;
        QTest::newRow("failed, same period: the complete total stays") << 0 << false << true;
        QTest::newRow("stopped, another period: it is the result") << 1 << true << false;
    }

    // A run that cannot count every service never takes the place of a complete total of its
    // period: it is kept beside it, with its own report, until the next run ends.
    void incompleteRunAfterACompleteOne()
    {
        QFETCH(int, offset);
        QFETCH(bool, stopped);
        QFETCH(bool, keptBeside);
        Fixture f;
        f.checkRun.setServices({"T", "P"});
        f.checkRun.startToCheck();
        f.checkRun.onFinishLoadService("T", 10, "trip;");
        f.checkRun.onFinishLoadService("P", 20, "parcel;");
        const QDateTime complete = f.checkRun.result()->startedAt;

        f.checkRun.setDate(offset);
        // The spy starts after the complete run, so it counts only changes made by the later runs.
        QSignalSpy attempts(&f.checkRun, &CheckRun::attemptChanged);
        f.checkRun.startToCheck();
        f.checkRun.onFinishLoadService("T", 7, "trip again;");
        if (stopped)
            f.checkRun.stop();
        else
            f.checkRun.onFinishLoadService("P", 0, "parcel failed;", u"lỗi mạng"_qs);
        QVERIFY(!f.checkRun.busy());

        // An incomplete run in the period of a complete result becomes the attempt. In another
        // period it becomes the result itself.
        QCOMPARE(f.checkRun.attempt().has_value(), keptBeside);
        QCOMPARE(attempts.size(), keptBeside ? 1 : 0);
        if (keptBeside) {
            QCOMPARE(f.checkRun.total().toDouble(), 30.0);
            QVERIFY(f.checkRun.result()->failedServices().isEmpty());
            QCOMPARE(f.checkRun.result()->startedAt, complete);
            QCOMPARE(f.checkRun.result()->blocks, u"trip;parcel;"_qs);
            QCOMPARE(f.checkRun.attempt()->failedServices(), QStringList{"P"});
            QCOMPARE(f.checkRun.attempt()->stoppedServices(),
                     stopped ? QStringList{"P"} : QStringList());
            // The attempt's total holds only what it counted: T's 7.
            QCOMPARE(f.checkRun.attempt()->total, 7.0);
        } else {
            QCOMPARE(f.checkRun.total().toDouble(), 7.0);
            QCOMPARE(f.checkRun.result()->failedServices(), QStringList{"P"});
            QCOMPARE(f.checkRun.result()->blocks, u"trip again;"_qs);
        }

        // The next complete run takes the place of both.
        f.checkRun.startToCheck();
        f.checkRun.onFinishLoadService("T", 1, "");
        f.checkRun.onFinishLoadService("P", 2, "");
        QVERIFY(!f.checkRun.attempt().has_value());
        QCOMPARE(f.checkRun.total().toDouble(), 3.0);
        // attemptChanged fires once when the attempt is set and again when the complete run clears
        // it. With no attempt it never fires.
        QCOMPARE(attempts.size(), keptBeside ? 2 : 0);
    }

    void disposeEndsBusyAndTotalButNotTheAnnouncement()
    {
        Fixture f;
        f.checkRun.setServices({"T", "P"});
        f.checkRun.startToCheck();
        f.checkRun.dispose();
        // After dispose, T's report still announces P, but neither the total nor "busy false" is
        // published.
        f.checkRun.onFinishLoadService("T", 1, "");
        f.checkRun.onFinishLoadService("P", 2, "");

        const QStringList expected{"busy true", "announce T", "announce P"};
        QCOMPARE(f.events, expected);
        QVERIFY(!f.checkRun.total().isValid());
    }
};

QTEST_GUILESS_MAIN(TestCheckRun)
#include "tst_check_run.moc"
