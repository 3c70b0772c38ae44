#include "api_service.h"
#include "check_context.h"
#include "check_test_support.h"
#include "config_text.h"
#include "session.h"
#include "encoded_config.h"
#include "history_generator.h"
#include "service_client.h"
#include "check_run.h"
#include "memory_preferences_store.h"
#include "recording_share_facility.h"
#include "service_scan.h"
#include "service_kind.h"
#include "stand_in_service.h"

#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <chrono>
#include <map>

using namespace std::chrono_literals;
using Fault = StandInService::Fault;

namespace {

const QStringList codes = {QStringLiteral("T"), QStringLiteral("P"), QStringLiteral("F")};

// Late in its billing month: every service has several pages and many payment checks in the
// period, so a fault on a later page or call is always reached.
const QDate today(2025, 4, 24);

enum class Call { History, Detail };

enum class Action {
    None,
    Inject,       // the fault, for `count` calls
    RevokeToken,  // the signed-in token, until the stand-in is reset
    IgnoreOffset, // every page is the first one, until a call of another path
};

// What goes wrong in the run, and where: `after` calls of one path go through first, so that it
// happens mid-run.
struct Mishap {
    QString service;
    Call call;
    int after;
    Action action;
    Fault fault;
    int count;

    QString path() const
    {
        if (call == Call::History)
            return configText(serviceKind(service)->historyPath);
        return configText(service == u"T" ? EncodedConfig::pathTripDetail
                                          : EncodedConfig::pathFoodDetail);
    }
};

Mishap onPage(const QString &service, int page, const Fault &fault, int count = 1)
{
    return {service, Call::History, page - 1, Action::Inject, fault, count};
}

Mishap onCheck(const QString &service, int check, const Fault &fault)
{
    return {service, Call::Detail, check - 1, Action::Inject, fault, 1};
}

// On every call of a service's history from its first page on, for the whole run.
Mishap everyPage(const QString &service, const Fault &fault)
{
    return {service, Call::History, -1, Action::Inject, fault, 1000};
}

// From the `nth` call of the path on.
Mishap from(const QString &service, Call call, int nth, Action action)
{
    return {service, call, nth - 1, action, Fault(), 0};
}

// Readable for the row's failure line: some text, and not a whole answer dumped as JSON.
bool isReadable(const QString &failure)
{
    const QString text = failure.trimmed();
    return !text.isEmpty() && !(text.startsWith(u'{') && text.endsWith(u'}'));
}

// The service layer and the check context as the application builds them, with both of the
// client's timeouts chosen: a row that holds an answer back must not hold the table up.

} // namespace

Q_DECLARE_METATYPE(Mishap)

// A whole check run of all three services against the stand-in, with one fault in the middle of
// it: the run ends, each service is either exactly right or named as failed with a text, the
// cache keeps no answer the service did not give, and a run without the fault is right again.
class TestFaultMatrix : public QObject {
    Q_OBJECT

    const StandInAccount _account = StandInService::demoAccount();
    std::unique_ptr<StandInService> _standIn;
    // The stand-in's histories as generated, to hold the cached answers against.
    std::optional<HistoryGenerator> _reference;
    std::optional<StandInCheck> _check;
    std::unique_ptr<CheckRun> _main;
    // Another loopback address, where redirects point: nothing may ever arrive there.
    QTcpServer _elsewhere;
    int _elsewhereConnections = 0;

    QByteArray elsewhereUrl() const
    {
        return "http://127.0.0.2:" + QByteArray::number(_elsewhere.serverPort()) + "/catch";
    }

    // The counted orders of `service` in the run's period, as the stand-in generated them.
    QStringList countedIds(const QString &service) const
    {
        const StandInService::Period period = StandInService::billingPeriod(today);
        return _standIn->expected(service.at(0), period.start, period.end, _account.userId).ids;
    }

    void setUp(std::chrono::milliseconds transferTimeout, std::chrono::milliseconds deadline)
    {
        _check.emplace(
            *_standIn, [] { return QDateTime(today, QTime(12, 0)); },
            std::make_shared<MemoryPreferencesStore>(), timeouts(transferTimeout, deadline));
        // The pre-issued token outlives reset(), so the run after the fault needs no login.
        _check->config.setUserInfo(std::make_shared<UserRecord>(
            UserRecord{_account.userName, _account.userId, _account.accessToken}));
        _main = std::make_unique<CheckRun>(&_check->context);
    }

    // False when the run did not publish its total within 30 s: far beyond a run of the
    // stand-in, well short of the client's longest timeouts.
    bool run()
    {
        QSignalSpy ended(_main.get(), &CheckRun::finished);
        _main->startToCheck();
        return !ended.isEmpty() || ended.wait(30000);
    }

    // Every service must be right or failed with a text; those in `right` must be right, those
    // in `named` failed.
    void verifyRun(const QString &right, const QString &named)
    {
        QVERIFY(!_main->busy());
        QVERIFY(_main->total().isValid());
        const QStringList failedServices = _main->result()->failedServices();
        double sum = 0.0;
        int failed = 0;
        for (const QString &code : codes) {
            const std::optional<ServiceSummary> summary = _main->scan(code)->summary();
            QVERIFY2(summary && !summary->scanning && summary->total && summary->records,
                     qPrintable(code + QStringLiteral(": no finished summary")));
            sum += *summary->total;
            // A failed scan missing here would make an incomplete total look complete.
            QVERIFY2(failedServices.contains(code) == summary->failed(),
                     qPrintable(code + QStringLiteral(": failure \"") + summary->failure +
                                QStringLiteral("\", failed services ") +
                                failedServices.join(u',')));
            if (summary->failed()) {
                ++failed;
                QVERIFY2(!right.contains(code),
                         qPrintable(code + QStringLiteral(" failed: ") + summary->failure));
                QVERIFY2(isReadable(summary->failure),
                         qPrintable(code + QStringLiteral(": failure text \"") + summary->failure +
                                    u'"'));
                continue;
            }
            QVERIFY2(!named.contains(code),
                     qPrintable(code + QStringLiteral(" did not fail; total %1 of %2 orders")
                                           .arg(*summary->total)
                                           .arg(summary->records->size())));
            const auto expected = _standIn->expected(code.at(0), _main->periodStart(),
                                                     _main->periodEnd(), _account.userId);
            QStringList ids;
            for (const OrderRecord &record : *summary->records)
                ids.append(record.engagementId);
            QVERIFY2(ids == expected.ids,
                     qPrintable(code + QStringLiteral(": counted ") + ids.join(u',') +
                                QStringLiteral(", expected ") + expected.ids.join(u',')));
            QVERIFY2(*summary->total == expected.total,
                     qPrintable(code + QStringLiteral(": total %1, expected %2")
                                           .arg(*summary->total)
                                           .arg(expected.total)));
        }
        QCOMPARE(failedServices.size(), failed);
        QCOMPARE(_main->total().toDouble(), sum);
    }

    // Every cached answer is the one the stand-in gives for that order: no answer of a failed
    // or faulty call, none that would decide the order differently in a later run.
    void verifyCache()
    {
        const auto &cached = _check->store->cachedAnswers;
        for (auto it = cached.cbegin(); it != cached.cend(); ++it) {
            const GeneratedOrder *order = referenceOrder(it.key());
            QVERIFY2(order, qPrintable(QStringLiteral("cached answer about unknown order ") +
                                       it.key() + QStringLiteral(": ") + it.value()));
            const Json answer = Json::parse(it.value().toStdString(), nullptr, false);
            QVERIFY2(!answer.is_discarded(),
                     qPrintable(QStringLiteral("cached answer about ") + it.key() +
                                QStringLiteral(" is not JSON: ") + it.value()));
            QVERIFY2(answer == order->detail,
                     qPrintable(QStringLiteral("cached answer about ") + it.key() +
                                QStringLiteral(" is not the service's: ") + it.value()));
        }
    }

    const GeneratedOrder *referenceOrder(const QString &id) const
    {
        for (const QString &code : codes) {
            const GeneratedHistory *history = _reference->history(_account.userId, code.at(0));
            const auto found = history->byId.constFind(id);
            if (found != history->byId.constEnd())
                return &history->orders.at(found.value());
        }
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        // Every request and answer of hundreds of runs would bury the failures.
        if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
            QLoggingCategory::setFilterRules(QStringLiteral("tallyvane.client.debug=false"));
        _standIn = std::make_unique<StandInService>(StandInOptions{.today = today});
        _standIn->listen(0);
        QVERIFY(_elsewhere.listen(QHostAddress(QStringLiteral("127.0.0.2")), 0));
        connect(&_elsewhere, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = _elsewhere.nextPendingConnection()) {
                ++_elsewhereConnections;
                socket->close();
            }
        });
        const StandInOptions &options = _standIn->options();
        QStringList users;
        for (const StandInAccount &account : StandInService::accounts())
            users.append(account.userId);
        _reference.emplace(options.seed, options.orders, options.today, users,
                           GeneratorNames{configText(EncodedConfig::tripPaymentField),
                                          configText(EncodedConfig::foodGroupFlag),
                                          configText(EncodedConfig::foodGroupMembers)});
    }

    void init()
    {
        _standIn->reset();
        _elsewhereConnections = 0;
    }

    void cleanup()
    {
        _main.reset();
        _check.reset();
    }

    void cleanupTestCase() { _standIn.reset(); }

    void faultMidRun_data()
    {
        QTest::addColumn<Mishap>("mishap");
        // Services that must come out right, and those that must be named as failed; any other
        // may be either.
        QTest::addColumn<QString>("right");
        QTest::addColumn<QString>("named");

        const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
        const Fault refused =
            Fault::errorCode(401, QStringLiteral("Phiên đăng nhập đã hết hạn, vui lòng đăng "
                                                 "nhập lại"));
        const Fault noPaymentField = Fault::raw(200, R"({"code":143})");

        QTest::newRow("no fault") << from(QString(), Call::History, 1, Action::None)
                                  << QStringLiteral("TPF") << QString();

        QTest::newRow("T page 2: HTTP 500 with JSON")
            << onPage("T", 2, Fault::serverError(true)) << QStringLiteral("PF") << QString();
        QTest::newRow("P page 2: HTTP 500 with text")
            << onPage("P", 2, Fault::serverError(false)) << QStringLiteral("TF") << QString();
        QTest::newRow("F page 2: not JSON")
            << onPage("F", 2, Fault::notJson()) << QStringLiteral("TP") << QString();
        QTest::newRow("T page 3: malformed UTF-8")
            << onPage("T", 3, Fault::malformedUtf8()) << QStringLiteral("PF") << QString();
        QTest::newRow("P page 2: no answer")
            << onPage("P", 2, Fault::noAnswer()) << QStringLiteral("TF") << QString();
        QTest::newRow("F page 3: connection closed after the head")
            << onPage("F", 3, Fault::closeConnection()) << QStringLiteral("TP") << QString();
        QTest::newRow("T page 2: token refused")
            << onPage("T", 2, refused) << QStringLiteral("PF") << QString();
        QTest::newRow("P page 3: answer nested 100,000 deep")
            << onPage("P", 3, Fault::raw(200, deep)) << QStringLiteral("TF") << QString();
        QTest::newRow("F page 2: trickled past the deadline")
            << onPage("F", 2, Fault::trickle(20ms)) << QStringLiteral("TP") << QString();
        QTest::newRow("P page 2: answered late")
            << onPage("P", 2, Fault::latency(200ms)) << QStringLiteral("TPF") << QString();
        // The rest of the period cannot be reached: only a failure is right.
        QTest::newRow("T from page 2: offsets ignored")
            << from("T", Call::History, 2, Action::IgnoreOffset) << QStringLiteral("PF")
            << QStringLiteral("T");
        // New orders push the later pages back; paging by number loses nothing.
        QTest::newRow("F pages 2 and 3: history shifted")
            << onPage("F", 2, Fault::shiftHistory(3), 2) << QStringLiteral("TPF") << QString();
        QTest::newRow("T page 2: history shifted")
            << onPage("T", 2, Fault::shiftHistory(3)) << QStringLiteral("TPF") << QString();

        // A redirect is a failure of the call, on pages and checks alike; nothing follows it.
        QTest::newRow("T page 2: HTTP 307 to another address")
            << onPage("T", 2, Fault::redirect(307, elsewhereUrl())) << QStringLiteral("PF")
            << QStringLiteral("T");
        QTest::newRow("P page 1: HTTP 302 to another address")
            << onPage("P", 1, Fault::redirect(302, elsewhereUrl())) << QStringLiteral("TF")
            << QStringLiteral("P");
        QTest::newRow("F page 2: HTTP 301 to another address")
            << onPage("F", 2, Fault::redirect(301, elsewhereUrl())) << QStringLiteral("TP")
            << QStringLiteral("F");
        QTest::newRow("T check 3: HTTP 308 to another address")
            << onCheck("T", 3, Fault::redirect(308, elsewhereUrl())) << QStringLiteral("PF")
            << QStringLiteral("T");
        QTest::newRow("F check 2: HTTP 303 to another address")
            << onCheck("F", 2, Fault::redirect(303, elsewhereUrl())) << QStringLiteral("TP")
            << QStringLiteral("F");

        // A counted order whose amount or id cannot be read: named, never counted as 0 or merged.
        for (const QString &service : codes) {
            const QByteArray s = service.toLatin1();
            QString others = codes.join(QString());
            others.remove(service);
            const QStringList counted = countedIds(service);
            if (counted.size() < 2)
                continue;
            const QString amount = service == u"F" ? u"total_amount"_qs : u"amount"_qs;
            const QString id = service == u"T" ? u"engagement_id"_qs : u"order_id"_qs;
            const QList<QPair<const char *, QByteArray>> amounts = {
                {"missing", ""},
                {"null", "null"},
                {"a word", R"("nhiều")"},
                {"an object", R"({"v":1})"},
                {"1e308 on two orders", "1e308"}};
            for (const auto &[name, value] : amounts) {
                const QStringList edited =
                    value == "1e308" ? counted.first(2) : counted.sliced(1, 1);
                QTest::newRow(s + ": amount " + name)
                    << everyPage(service, Fault::editOrders(edited, amount, value))
                    << others << service;
            }
            for (const auto &[name, value] :
                 QList<QPair<const char *, QByteArray>>{{"empty", R"("")"}, {"null", "null"}}) {
                QTest::newRow(s + ": two counted orders with the id " + name)
                    << everyPage(service, Fault::editOrders(counted.first(2), id, value))
                    << others << service;
            }
        }

        // An order whose date is missing, unreadable, a placeholder or out of order, at the start
        // and end of a page and within one: a counted one fails its service by name, an order
        // out of order always does, and any other outcome is the whole right figure.
        for (const QString &service : codes) {
            const QByteArray s = service.toLatin1();
            QString others = codes.join(QString());
            others.remove(service);
            const GeneratedHistory *history = _reference->history(_account.userId, service.at(0));
            const QStringList counted = countedIds(service);
            const bool iso = service == u"P";
            const auto date = [iso](const char *text) {
                QByteArray value = QByteArray("\"") + text + '"';
                return iso ? value.replace(' ', 'T') : value;
            };
            for (const int position : {0, 9, 14}) {
                const QString id = history->orders.at(history->entries.at(position)).id;
                const QByteArray where = s + ": the order at " + QByteArray::number(position + 1);
                const QByteArray countedOrNot = counted.contains(id) ? " (counted)" : "";
                const QString mustFail = counted.contains(id) ? service : QString();
                QTest::newRow(where + " without a date" + countedOrNot)
                    << everyPage(service, Fault::editOrders({id}, u"created_at"_qs, ""))
                    << others << mustFail;
                QTest::newRow(where + " with an unreadable date" + countedOrNot)
                    << everyPage(service,
                                 Fault::editOrders({id}, u"created_at"_qs, R"("hôm qua")"))
                    << others << mustFail;
                QTest::newRow(where + " dated 1970" + countedOrNot)
                    << everyPage(service, Fault::editOrders({id}, u"created_at"_qs,
                                                            date("1970-01-01 00:00:00")))
                    << others << mustFail;
                // Older than the period before a newer order, or newer than the order before it.
                QTest::newRow(where + " out of order")
                    << everyPage(service,
                                 Fault::editOrders({id}, u"created_at"_qs,
                                                   date(position == 0 ? "2020-01-01 08:00:00"
                                                                      : "2025-04-24 23:00:00")))
                    << others << service;
            }
        }

        for (const QString &service : {QStringLiteral("T"), QStringLiteral("F")}) {
            const QByteArray s = service.toLatin1();
            QString others = codes.join(QString());
            others.remove(service);
            QTest::newRow(s + " check 3: HTTP 500")
                << onCheck(service, 3, Fault::serverError(true)) << others << QString();
            QTest::newRow(s + " check 3: not JSON")
                << onCheck(service, 3, Fault::notJson()) << others << QString();
            // Accepted, but it cannot decide: kept, it would make the order unpaid for good.
            QTest::newRow(s + " check 3: accepted answer without the payment details")
                << onCheck(service, 3, noPaymentField) << others << service;
            QTest::newRow(s + " check 3: no answer")
                << onCheck(service, 3, Fault::noAnswer()) << others << QString();
            // Every later call is refused too, the later services' included.
            const qsizetype at = codes.indexOf(service);
            QTest::newRow(s + " from check 3: token revoked")
                << from(service, Call::Detail, 3, Action::RevokeToken)
                << codes.first(at).join(QString()) << codes.sliced(at).join(QString());
        }
    }

    void faultMidRun()
    {
        QFETCH(Mishap, mishap);
        QFETCH(QString, right);
        QFETCH(QString, named);
        // Each timeout alone must end its fault's call, and long before a run counts as never
        // ending: a trickled answer is never silent, and its head does not reset the silence.
        const bool injected = mishap.action == Action::Inject;
        if (injected && mishap.fault.kind == Fault::Kind::NoAnswer)
            setUp(300ms, 120s);
        else if (injected && mishap.fault.kind == Fault::Kind::Trickle)
            setUp(120s, 1s);
        else
            setUp(30s, 120s);

        const QString path = mishap.action == Action::None ? QString() : mishap.path();
        bool acted = false;
        const auto act = [&](const QString &received) {
            if (mishap.action == Action::None)
                return;
            if (!received.endsWith(path)) {
                // Another service's scan, or the checks after the paging: offsets count again.
                if (acted && mishap.action == Action::IgnoreOffset)
                    _standIn->setIgnoreOffset(false);
                return;
            }
            if (acted || _standIn->requests(path).size() < mishap.after)
                return;
            // From the next call of the path on.
            acted = true;
            switch (mishap.action) {
            case Action::Inject:
                _standIn->injectFault(path, mishap.fault, mishap.count);
                break;
            case Action::RevokeToken:
                _standIn->revokeToken(_account.accessToken);
                break;
            case Action::IgnoreOffset:
                _standIn->setIgnoreOffset(true);
                break;
            case Action::None:
                break;
            }
        };
        if (mishap.after < 0) {
            _standIn->injectFault(path, mishap.fault, mishap.count);
            acted = true;
        }
        const QMetaObject::Connection connection =
            connect(_standIn.get(), &StandInService::requestReceived, this, act);
        const bool ended = run();
        disconnect(connection);
        const qsizetype calls = path.isNull() ? 0 : _standIn->requests(path).size();
        QVERIFY2(ended, "the run with the fault never ended");
        if (mishap.action != Action::None)
            QVERIFY2(acted && calls > mishap.after, "the run never reached the fault");
        verifyRun(right, named);
        if (QTest::currentTestFailed())
            return;
        verifyCache();
        if (QTest::currentTestFailed())
            return;
        QCoreApplication::processEvents();
        QCOMPARE(_elsewhereConnections, 0);

        // The same home screen and cache, the service well again.
        _standIn->reset();
        QVERIFY2(run(), "the run after the fault never ended");
        verifyRun(codes.join(QString()), QString());
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(_main->result()->failedServices(), QStringList());
        // Not a check of nothing: two runs' payment checks are in it.
        QVERIFY(!_check->store->cachedAnswers.isEmpty());
        verifyCache();
    }
};

QTEST_GUILESS_MAIN(TestFaultMatrix)
#include "tst_fault_matrix.moc"
