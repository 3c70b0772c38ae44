#include "api_service.h"
#include "check_test_support.h"
#include "session_record.h"
#include "encoded_config.h"
#include "service_client.h"
#include "check_run.h"
#include "memory_preferences_store.h"
#include "recording_share_facility.h"
#include "service_scan.h"
#include "stand_in_service.h"
#include "base64_text.h"
#include "blank_text.h"

#include <QSignalSpy>
#include <QTest>

#include <map>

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
            QSignalSpy ended(_main.get(), &CheckRun::totalChanged);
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
        ApiService &api = _check->api;
        _check->store->values.insert(ApiService::checkConcurrencyKey, qint64(concurrency));

        const auto pin = outcomeOf(api.verifyPin(account.phone, account.pin));
        QVERIFY2(!pin.failed, qPrintable(pin.error));
        // The demo account asks for the one-time code.
        QVERIFY(isEmpty(pin.value->accessToken.value_or(QString())));
        const auto otp = outcomeOf(api.verifyOtp(account.otp, account.phone));
        QVERIFY2(!otp.failed, qPrintable(otp.error));
        QVERIFY(isNotEmpty(otp.value->accessToken.value_or(QString())));
        _check->config.setUserInfo(std::make_shared<UserRecord>(*otp.value));

        _main = std::make_unique<CheckRun>(&_check->context);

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
};

QTEST_GUILESS_MAIN(TestCheckRunEndToEnd)
#include "tst_check_run_end_to_end.moc"
