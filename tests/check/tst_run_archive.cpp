/*
 * Builds run results by hand and hands each one to RunArchive::keep, together with a
 * MemoryResultStore and a Session that holds the signed-in user. The stored result is then read
 * back twice: through store.latest for the period's figures and completeness, and through
 * RunArchive::read for each service's failure text, total and orders, in the run's order. A second
 * test holds that nothing is stored when the session has no user, when the user id is blank, or
 * when the run names no service.
 */
#include "memory_result_store.h"
#include "run_archive.h"
#include "run_result.h"
#include "session.h"
#include "user_record.h"

#include <QTest>

namespace {

// The run's period: keepsAndReadsBack looks up the stored result by the start's date and expects
// the end's date back.
const QDateTime periodStart(QDate(2026, 11, 26), QTime(0, 0), Qt::LocalTime);
const QDateTime periodEnd(QDate(2026, 12, 25), QTime(23, 59, 59), Qt::LocalTime);
// When the run ended: runOf starts it 30 s earlier, and the stored finishedAt must equal this
// value.
const QDateTime ended(QDate(2026, 12, 18), QTime(20, 5), Qt::LocalTime);

OrderRecord order(const QString &id, double total)
{
    OrderRecord record;
    record.engagementId = id;
    // Every order shares one date inside the period, so only ids and totals tell them apart.
    record.createdDate = QDateTime(QDate(2026, 12, 1), QTime(8, 30), Qt::LocalTime);
    record.total = total;
    record.from = QStringLiteral("12 Lê Lợi");
    record.to = QStringLiteral("Quận 1");
    return record;
}

// A counted service's total is its orders' sum. Its state stays at the default, which the complete
// row expects to be read as counted.
ServiceOutcome counted(const QString &service, const QList<OrderRecord> &orders)
{
    ServiceOutcome outcome;
    outcome.service = service;
    outcome.orders = orders;
    for (const OrderRecord &record : orders)
        outcome.total += record.total;
    return outcome;
}

// A service that counted nothing: no orders, and only the given failure text on top of the
// defaults.
ServiceOutcome notCounted(const QString &service, ServiceOutcome::State state,
                          const QString &failure = QString())
{
    ServiceOutcome outcome;
    outcome.service = service;
    outcome.state = state;
    outcome.failure.text = failure;
    return outcome;
}

// The run's total is added up from its services' totals; in the complete row, for example, T's
// orders give 52000 + 61500 = 113500.
RunResult runOf(const QList<ServiceOutcome> &services)
{
    RunResult result;
    result.periodStart = periodStart;
    result.periodEnd = periodEnd;
    result.startedAt = ended.addSecs(-30);
    result.endedAt = ended;
    result.services = services;
    for (const ServiceOutcome &outcome : services)
        result.total += outcome.total;
    return result;
}

} // namespace

Q_DECLARE_METATYPE(RunResult)

// What the archive keeps of a run, and that it reads back what it kept.
class TestRunArchive : public QObject {
    Q_OBJECT

private slots:
    void keepsAndReadsBack_data()
    {
        QTest::addColumn<RunResult>("run");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QStringList>("failures"); // per service; null when counted

        const QList<OrderRecord> trips{order("T-1", 52000), order("T-2", 61500)};
        const QList<OrderRecord> food{order("F-1", 120000)};
        // An empty counted service still leaves the run complete and reads back with a null
        // failure.
        QTest::newRow("complete")
            << runOf({counted("T", trips), counted("P", {}), counted("F", food)}) << true
            << QStringList{QString(), QString(), QString()};
        QTest::newRow("a failed service")
            << runOf({counted("T", trips), notCounted("P", ServiceOutcome::State::Failed,
                                                      u"Hệ thống bận"_qs)})
            << false << QStringList{QString(), u"Hệ thống bận"_qs};
        // Stopped and unticked services carry no failure text of their own, so the archive must
        // read back a fixed text for each state.
        QTest::newRow("a stopped run")
            << runOf({counted("T", trips), notCounted("P", ServiceOutcome::State::Stopped),
                      notCounted("F", ServiceOutcome::State::Stopped)})
            << false << QStringList{QString(), u"đã dừng"_qs, u"đã dừng"_qs};
        QTest::newRow("unticked during the run")
            << runOf({counted("T", trips), notCounted("F", ServiceOutcome::State::Unticked)})
            << false << QStringList{QString(), u"không tính được"_qs};
    }

    void keepsAndReadsBack()
    {
        QFETCH(RunResult, run);
        QFETCH(bool, complete);
        QFETCH(QStringList, failures);
        MemoryResultStore store;
        Session session;
        session.setUserInfo(std::make_shared<UserRecord>(
            UserRecord{QStringLiteral("Demo"), QStringLiteral("U-1"), QStringLiteral("t-1")}));
        // The cap kept with the result comes from the session, not from the run.
        session.setMaxVazaZoro(2000000.0);

        RunArchive(store, session).keep(run);

        // Results are found by user id and the period's start date.
        const std::optional<StoredResult> kept = store.latest(u"U-1"_qs, periodStart.date());
        QVERIFY(kept);
        QCOMPARE(kept->periodEnd, periodEnd.date());
        QCOMPARE(kept->finishedAt, ended);
        QCOMPARE(kept->total, run.total);
        QCOMPARE(kept->cap, 2000000.0);
        QCOMPARE(kept->complete, complete);
        // The kept services are read in the run's order, so index i is compared with
        // run.services[i].
        const std::optional<QList<RunArchive::KeptService>> read = RunArchive::read(*kept);
        QVERIFY(read);
        QCOMPARE(read->size(), run.services.size());
        for (qsizetype i = 0; i < read->size(); ++i) {
            const RunArchive::KeptService &service = read->at(i);
            const ServiceOutcome &outcome = run.services.at(i);
            QCOMPARE(service.service, outcome.service);
            QCOMPARE(service.failure, failures.at(i));
            QCOMPARE(service.total, outcome.total);
            QCOMPARE(service.records.size(), outcome.orders.size());
            for (qsizetype j = 0; j < service.records.size(); ++j) {
                QCOMPARE(service.records.at(j).engagementId, outcome.orders.at(j).engagementId);
                QCOMPARE(service.records.at(j).createdDateValue(),
                         outcome.orders.at(j).createdDateValue());
                QCOMPARE(service.records.at(j).total, outcome.orders.at(j).total);
            }
        }
    }

    // A result under no one's id would be listed for nobody; a run of no service counted
    // nothing at all.
    void keepsNothingForNobody_data()
    {
        QTest::addColumn<QString>("userId"); // null: nobody signed in
        QTest::addColumn<bool>("noService");

        QTest::newRow("nobody signed in") << QString() << false;
        // An id of only whitespace must count as no id, just like a missing user.
        QTest::newRow("a user without a known id") << u"  "_qs << false;
        QTest::newRow("a run of no service") << u"U-1"_qs << true;
    }

    void keepsNothingForNobody()
    {
        QFETCH(QString, userId);
        QFETCH(bool, noService);
        MemoryResultStore store;
        Session session;
        if (!userId.isNull())
            session.setUserInfo(std::make_shared<UserRecord>(
                UserRecord{QStringLiteral("Demo"), userId, QStringLiteral("t-1")}));

        RunArchive(store, session)
            .keep(noService ? runOf({}) : runOf({counted("T", {order("T-1", 52000)})}));

        // Checking U-1 as well catches a result filed under the demo id when nobody or a blank id
        // is signed in.
        QVERIFY(store.periods(userId).isEmpty());
        QVERIFY(store.periods(u"U-1"_qs).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestRunArchive)
#include "tst_run_archive.moc"
