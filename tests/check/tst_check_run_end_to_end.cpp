#include "run_report.h"
#include "api_service.h"
#include "check_test_support.h"
#include "session_record.h"
#include "encoded_config.h"
#include "service_client.h"
#include "check_run.h"
#include "excluded_order.h"
#include "memory_preferences_store.h"
#include "recording_share_facility.h"
#include "service_scan.h"
#include "stand_in_service.h"
#include "wait_for_task.h"
#include "base64_text.h"
#include "blank_text.h"
#include "config_text.h"
#include "date_format.h"
#include "money.h"
#include "service_kind.h"

#include <QSignalSpy>
#include <QTest>

#include <map>
#include <set>

namespace {

const QStringList codes = {QStringLiteral("T"), QStringLiteral("P"), QStringLiteral("F")};

} // namespace

// Sign in to the stand-in, then check this and the previous billing month over all three
// services and compare with the figures the stand-in computes on its own.
class TestCheckRunEndToEnd : public QObject {
    Q_OBJECT

    struct Figures {
        QStringList ids;
        double total = 0.0;
    };
    // Per period offset and service.
    using RunFigures = std::map<std::pair<int, QString>, Figures>;

    // One fixed day, so that the client and the stand-in never see different months.
    const QDate _today = QDate::currentDate();
    StandInService _standIn{StandInOptions{.today = _today}};
    std::optional<StandInCheck> _check;
    std::unique_ptr<CheckRun> _main;

    bool runBothPeriods(RunFigures &figures)
    {
        for (const int offset : {0, 1}) {
            _main->setDate(offset);
            QSignalSpy ended(_main.get(), &CheckRun::finished);
            _main->startToCheck();
            if (ended.isEmpty() && !ended.wait(60000))
                return false;
            double sum = 0.0;
            for (const QString &code : codes) {
                const ServiceSummary summary = *_main->scan(code)->summary();
                Figures &f = figures[{offset, code}];
                for (const OrderRecord &record : *summary.records)
                    f.ids.append(record.engagementId);
                f.total = *summary.total;
                sum += f.total;
            }
            if (!qFuzzyCompare(_main->total().toDouble(), sum))
                return false;
        }
        return true;
    }

    // Signs the demo account in through its one-time code and makes the run.
    bool signIn()
    {
        const StandInAccount account = StandInService::demoAccount();
        ApiService &api = _check->api;
        const auto pin = outcomeOf(api.verifyPin(account.phone, account.pin));
        // The demo account asks for the one-time code.
        if (pin.failed || !isEmpty(pin.value->accessToken.value_or(QString())))
            return false;
        const auto otp = outcomeOf(api.verifyOtp(account.otp, account.phone));
        if (otp.failed || !isNotEmpty(otp.value->accessToken.value_or(QString())))
            return false;
        _check->config.setUserInfo(std::make_shared<UserRecord>(*otp.value));
        _main = std::make_unique<CheckRun>(&_check->context);
        return true;
    }

private slots:
    void initTestCase() { _standIn.listen(0); }

    // Each row from an empty cache, so that its first run asks every payment check.
    void init()
    {
        _standIn.reset();
        _check.emplace(_standIn, [this] { return QDateTime(_today, QTime(12, 0)); });
    }

    void cleanup()
    {
        _main.reset();
        _check.reset();
    }

    // The figures and the order of the counted orders do not depend on how many checks are
    // asked at once.
    void signInAndCheckTwice_data()
    {
        QTest::addColumn<int>("concurrency");
        QTest::newRow("one check at a time") << 1;
        QTest::newRow("4 checks at once") << 4;
    }

    void signInAndCheckTwice()
    {
        QFETCH(int, concurrency);
        const StandInAccount account = StandInService::demoAccount();
        _check->store->values.insert(ApiService::checkConcurrencyKey, qint64(concurrency));

        QVERIFY(signIn());

        RunFigures first;
        QVERIFY(runBothPeriods(first));
        int counted = 0;
        for (const int offset : {0, 1}) {
            _main->setDate(offset);
            for (const QString &code : codes) {
                const auto expected = _standIn.expected(code.at(0), _main->periodStart(),
                                                        _main->periodEnd(), account.userId);
                const Figures &actual = first.at({offset, code});
                QCOMPARE(actual.ids, expected.ids);
                QCOMPARE(actual.total, expected.total);
                counted += int(actual.ids.size());
            }
        }
        QVERIFY(counted > 0);
        QVERIFY(_standIn.detailCalls() > 0);

        _standIn.clearRequests();
        RunFigures second;
        QVERIFY(runBothPeriods(second));
        QCOMPARE(_standIn.detailCalls(), 0);
        for (const auto &[key, figures] : first) {
            QCOMPARE(second.at(key).ids, figures.ids);
            QCOMPARE(second.at(key).total, figures.total);
        }
    }

    // What a run comes to, as one value: each service's state, orders and total as the stand-in
    // computes them, a failed service with its typed failure, and a stopped run's services left
    // unfinished as stopped.
    void runResultMatchesTheStandIn_data()
    {
        QTest::addColumn<QStringList>("failing");
        QTest::addColumn<bool>("stopAtParcels");

        QTest::newRow("complete") << QStringList() << false;
        QTest::newRow("parcels failing") << QStringList{"P"} << false;
        QTest::newRow("stopped when parcels begin") << QStringList() << true;
    }

    void runResultMatchesTheStandIn()
    {
        QFETCH(QStringList, failing);
        QFETCH(bool, stopAtParcels);
        const StandInAccount account = StandInService::demoAccount();

        QVERIFY(signIn());
        for (const QString &code : failing)
            _standIn.injectFault(configText(serviceKind(code)->historyPath),
                                 StandInService::Fault::serverError(), 1000);
        if (stopAtParcels)
            connect(_main.get(), &CheckRun::currentServiceAnnounced, _main.get(),
                    [this](const QString &service) {
                        if (service == u"P")
                            QMetaObject::invokeMethod(_main.get(), &CheckRun::stop,
                                                      Qt::QueuedConnection);
                    });
        _main->setDate(0);
        QSignalSpy finished(_main.get(), &CheckRun::finished);

        const RunResult result = waitForTask(_main->run());

        QCOMPARE(finished.size(), 1);
        const RunResult signalled = finished.at(0).at(0).value<RunResult>();
        QCOMPARE(signalled.startedAt, result.startedAt);
        QCOMPARE(signalled.codes(), result.codes());
        QCOMPARE(result.periodStart, _main->periodStart());
        QCOMPARE(result.periodEnd, _main->periodEnd());
        QVERIFY(result.startedAt.isValid() && result.endedAt >= result.startedAt);
        QCOMPARE(result.codes(), codes);
        double total = 0.0;
        for (const ServiceOutcome &outcome : result.services) {
            const QString &code = outcome.service;
            QCOMPARE(outcome.name(), serviceKind(code)->displayName);
            const bool stopped = stopAtParcels && code != u"T";
            if (stopped) {
                QCOMPARE(outcome.state, ServiceOutcome::State::Stopped);
            } else if (failing.contains(code)) {
                QCOMPARE(outcome.state, ServiceOutcome::State::Failed);
                QVERIFY(!outcome.failure.text.isEmpty());
                QVERIFY(outcome.failure.kind.has_value());
            } else {
                QCOMPARE(outcome.state, ServiceOutcome::State::Counted);
                const auto expected = _standIn.expected(code.at(0), _main->periodStart(),
                                                        _main->periodEnd(), account.userId);
                QStringList ids;
                for (const OrderRecord &order : outcome.orders)
                    ids.append(order.engagementId);
                QCOMPARE(ids, expected.ids);
                QCOMPARE(outcome.total, expected.total);
                total += outcome.total;
                continue;
            }
            QVERIFY(outcome.orders.isEmpty());
            QCOMPARE(outcome.total, 0.0);
        }
        QCOMPARE(result.total, total);
        const bool complete = failing.isEmpty() && !stopAtParcels;
        QCOMPARE(result.complete(), complete);
        const QStringList stopped = stopAtParcels ? QStringList{"P", "F"} : QStringList();
        QCOMPARE(result.failedServices(), stopAtParcels ? stopped : failing);
        QCOMPARE(result.stoppedServices(), stopped);
        // The run the screens read is this one.
        QVERIFY(_main->result());
        QCOMPARE(_main->result()->startedAt, result.startedAt);
        QCOMPARE(_main->result()->total, result.total);
    }

    // The summary in front of the report: each service's name, count and total, the grand total,
    // the cap and what is left, as the stand-in computes them; a service that failed is named
    // with its failure, and the total is then said to lack it.
    void reportSummaryMatchesTheStandIn_data()
    {
        QTest::addColumn<QStringList>("failing");
        QTest::addColumn<double>("cap");

        QTest::newRow("complete, under the cap") << QStringList() << 100000000.0;
        QTest::newRow("complete, over the cap") << QStringList() << 1000.0;
        QTest::newRow("parcels failing: at least the others") << QStringList{"P"} << 100000000.0;
        QTest::newRow("parcels failing, over the cap all the same") << QStringList{"P"} << 1000.0;
        QTest::newRow("every service failing: no total") << codes << 1000.0;
    }

    void reportSummaryMatchesTheStandIn()
    {
        QFETCH(QStringList, failing);
        QFETCH(double, cap);
        const auto money = [](double amount) { return Money::format(amount); };

        QVERIFY(signIn());
        for (const QString &code : failing)
            _standIn.injectFault(configText(serviceKind(code)->historyPath),
                                 StandInService::Fault::serverError(), 1000);
        _main->setDate(0);
        QSignalSpy ended(_main.get(), &CheckRun::finished);
        _main->startToCheck();
        QVERIFY(!ended.isEmpty() || ended.wait(60000));

        QString expected =
            u"Kỳ : "_qs + DateFormat::format(_main->periodStart(), u"dd/MM/yyyy"_qs) + u" -> "_qs +
            DateFormat::format(_main->periodEnd(), u"dd/MM/yyyy"_qs) + u"\nCheck lúc : "_qs +
            DateFormat::format(_main->result()->startedAt, u"HH:mm dd/MM/yyyy"_qs) + u'\n';
        double total = 0.0;
        QStringList missing;
        QStringList reasons;
        for (const QString &code : codes) {
            const QString name = serviceKind(code)->displayName;
            if (failing.contains(code)) {
                const QString failure = _main->resultOf(code)->failure;
                QVERIFY(!failure.isEmpty());
                expected += name + u" ("_qs + code + u") : chưa tính ("_qs + failure + u")\n"_qs;
                missing.append(name);
                reasons.append(name + u" ("_qs + failure + u')');
                continue;
            }
            const auto figures =
                _standIn.expected(code.at(0), _main->periodStart(), _main->periodEnd(),
                                  StandInService::demoAccount().userId);
            expected += u"%1 (%2) : %3 đơn, %4\n"_qs.arg(name, code)
                            .arg(figures.count)
                            .arg(money(figures.total));
            total += figures.total;
        }
        QVERIFY(total > 1000.0 || failing == codes);
        if (missing.isEmpty()) {
            expected += u"Tổng cộng đã dùng : "_qs + money(total) + u"\nHạn mức : "_qs +
                        money(cap) + u"\nCòn lại trong tháng : "_qs + money(cap - total) + u'\n';
            if (total > cap)
                expected += u"Vượt hạn mức "_qs + money(total - cap) + u'\n';
        } else {
            const QString lacking = u" (thiếu "_qs + missing.join(u", "_qs) + u')';
            expected += u"Tổng cộng đã dùng : "_qs +
                        (failing == codes ? u"chưa biết"_qs : u"ít nhất "_qs + money(total)) +
                        lacking + u"\nHạn mức : "_qs + money(cap) +
                        u"\nCòn lại trong tháng : chưa biết\n"_qs;
            if (failing != codes && total > cap)
                expected += u"Vượt hạn mức ít nhất "_qs + money(total - cap) + u'\n';
            expected +=
                u"Lần check này chưa đầy đủ, chưa tính: "_qs + reasons.join(u", "_qs) + u'\n';
        }
        QCOMPARE(RunReport::summary(*_main->result(), cap), expected);
        // Shared and saved: the summary, a blank line, then the blocks as before.
        QCOMPARE(RunReport::text(*_main->result(), cap), expected + u'\n' + _main->result()->blocks);
        QVERIFY(_main->result()->blocks.startsWith(u"█▀▀▀▀▀▀▀▀▀▀▀▀▀▀\n█  T · Vận chuyển\n"_qs));
    }

    // Every listing of the period is counted or excluded with the reason the scan decided, as
    // the stand-in computes them from the kinds it generated; the counted list is the one the
    // stand-in expects; orders outside the period are listed near its edges only.
    void everyOrderOfThePeriodAccountedFor_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("service");
        for (const int offset : {0, 1}) {
            for (const QString &code : codes)
                QTest::addRow("%s, %s month", qPrintable(code), offset == 0 ? "this" : "previous")
                    << offset << code;
        }
    }

    void everyOrderOfThePeriodAccountedFor()
    {
        QFETCH(int, offset);
        QFETCH(QString, service);
        QVERIFY(signIn());
        _main->setServices({service});
        _main->setDate(offset);
        QSignalSpy ended(_main.get(), &CheckRun::totalChanged);
        _main->startToCheck();
        QVERIFY(!ended.isEmpty() || ended.wait(60000));

        const ServiceSummary summary = *_main->scan(service)->summary();
        QVERIFY(!summary.failed());
        const QDateTime start = _main->periodStart();
        const QDateTime end = _main->periodEnd();
        const auto expected = _standIn.expected(service.at(0), start, end,
                                                StandInService::demoAccount().userId);
        QStringList counted;
        for (const OrderRecord &record : *summary.records)
            counted.append(record.engagementId);
        QCOMPARE(counted, expected.ids);

        // An order listed again is named each time after the first: the offset paging that
        // takes a page boundary's repeat in once more meets it again on every later page.
        QList<QPair<QString, QString>> excludedInPeriod;
        QStringList taken = counted;
        int repeatsInPeriod = 0;
        QStringList outside;
        for (const ExcludedOrder &order : summary.excluded) {
            const QDateTime created = order.record.createdDateValue();
            QVERIFY(created.isValid());
            if (order.reason == ExclusionReason::Repeated) {
                QVERIFY2(taken.contains(order.record.engagementId),
                         qPrintable(order.record.engagementId));
                if (created > start && created < end)
                    ++repeatsInPeriod;
                continue;
            }
            taken.append(order.record.engagementId);
            if (created > start && created < end) {
                excludedInPeriod.append({order.record.engagementId, exclusionCode(order.reason)});
                continue;
            }
            outside.append(order.record.engagementId);
            QCOMPARE(order.reason, ExclusionReason::OutsidePeriod);
            QVERIFY2(created >= start.addDays(-1) && created <= end.addDays(1),
                     qPrintable(created.toString(Qt::ISODate)));
        }
        QCOMPARE(excludedInPeriod, expected.excluded);
        // Counted and excluded make every order of the period once, and every listing with the
        // repeats.
        QCOMPARE(counted.size() + excludedInPeriod.size(), expected.orders);
        QVERIFY(repeatsInPeriod >= expected.listed - expected.orders);
        // The stand-in has an order at the very start of each period: seen, outside, listed.
        QVERIFY(!outside.isEmpty());
    }

    // Across the services and both months the stand-in's awkward orders give every reason the
    // scan decides from a history; the failed check's reason comes only from a failure.
    void everyReasonOfAHistoryAppears()
    {
        QVERIFY(signIn());
        std::set<ExclusionReason> seen;
        for (const int offset : {0, 1}) {
            _main->setDate(offset);
            QSignalSpy ended(_main.get(), &CheckRun::totalChanged);
            _main->startToCheck();
            QVERIFY(!ended.isEmpty() || ended.wait(60000));
            for (const QString &code : codes) {
                const ServiceSummary summary = *_main->scan(code)->summary();
                for (const ExcludedOrder &order : summary.excluded)
                    seen.insert(order.reason);
            }
        }
        for (const ExclusionReason reason : exclusionReasons) {
            if (reason != ExclusionReason::PaymentCheckFailed)
                QVERIFY2(seen.count(reason) == 1, qPrintable(exclusionCode(reason)));
        }
        QCOMPARE(seen.count(ExclusionReason::PaymentCheckFailed), std::size_t(0));
    }

    // A check that gets no answer fails the service by name; the order it was about is listed
    // as such beside the failure, never in its place.
    void aFailedCheckFailsTheServiceAndNamesTheOrder_data()
    {
        QTest::addColumn<QString>("service");
        QTest::newRow("trip detail") << QStringLiteral("T");
        QTest::newRow("food detail") << QStringLiteral("F");
    }

    void aFailedCheckFailsTheServiceAndNamesTheOrder()
    {
        QFETCH(QString, service);
        _check->store->values.insert(ApiService::checkConcurrencyKey, qint64(1));
        QVERIFY(signIn());
        const char *detailPath = service == u"T" ? EncodedConfig::pathTripDetail
                                                 : EncodedConfig::pathFoodDetail;
        _standIn.injectFault(configText(detailPath), StandInService::Fault::serverError(), 1);
        _main->setServices({service});
        _main->setDate(0);
        QSignalSpy ended(_main.get(), &CheckRun::totalChanged);
        _main->startToCheck();
        QVERIFY(!ended.isEmpty() || ended.wait(60000));

        const ServiceSummary summary = *_main->scan(service)->summary();
        QVERIFY(summary.failed());
        QVERIFY(!summary.failure.isEmpty());
        QVERIFY(_main->result()->failedServices().contains(service));
        QVERIFY(summary.records->isEmpty());
        QCOMPARE(*summary.total, 0.0);
        QList<ExcludedOrder> failedChecks;
        for (const ExcludedOrder &order : summary.excluded) {
            if (order.reason == ExclusionReason::PaymentCheckFailed)
                failedChecks.append(order);
        }
        QCOMPARE(failedChecks.size(), 1);
        // The first order asked about: one check at a time, and the fault took the first call.
        const QString asked =
            _standIn.requests(configText(detailPath)).value(0).value(
                service == u"T" ? QStringLiteral("engagement_id") : QStringLiteral("order_id"));
        QCOMPARE(failedChecks.first().record.engagementId, asked);
    }
};

QTEST_GUILESS_MAIN(TestCheckRunEndToEnd)
#include "tst_check_run_end_to_end.moc"
