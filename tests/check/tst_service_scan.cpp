#include "run_report.h"
#include "api_service.h"
#include "check_test_support.h"
#include "json.h"
#include "session_record.h"
#include "encoded_config.h"
#include "service_client.h"
#include "check_run.h"
#include "memory_preferences_store.h"
#include "recording_share_facility.h"
#include "service_scan.h"
#include "service_kind.h"
#include "stand_in_service.h"
#include "base64_text.h"
#include "blank_text.h"

#include <QLoggingCategory>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>

using namespace std::chrono_literals;

using Fault = StandInService::Fault;
using Records = QList<Json>;
using Pages = QList<Records>;
// Registered so Json and Pages can serve as QTest data columns and be read back with QFETCH.
Q_DECLARE_METATYPE(Json)
Q_DECLARE_METATYPE(Pages)

namespace {

const QDate today(2025, 3, 10); // billing period 26/02/2025 00:00:00 to 25/03/2025 23:59:59
// inPeriod falls inside the period given above. An order dated beforePeriod ends the walk over the
// history, so no later page is asked for.
const char *inPeriod = "2025-03-05 10:00:00";
const char *beforePeriod = "2025-02-20 10:00:00";

QString historyPath(const QString &service)
{
    return configText(serviceKind(service)->historyPath);
}

// A nonzero debt keeps an otherwise paid trip out of the count, and so does an amount of 0; both
// cases are rows in filters.
Json trip(const char *id, const char *created, double amount = 45000, double debt = 0)
{
    return {{"engagement_id", id}, {"created_at", created}, {"amount", amount},
            {"debt_money", debt},  {"pickup_address", "A"}, {"drop_address", "B"}};
}

// Parcels are decided from their own record, is_paid and payment_mode, and never from a detail
// answer. The filters rows show which mode counts under which domain flavor.
Json parcel(const char *id, const char *created, int isPaid = 1, const char *mode = "25")
{
    return {{"order_id", id},     {"created_at", created}, {"amount", 30000},
            {"is_paid", isPaid},  {"payment_mode", mode},  {"from_address", "Kho 1"},
            {"to_address", "Nhà"}};
}

// total_amount carries a fraction, 52000.5, so food totals and report lines show one decimal
// place.
Json food(const char *id, const char *created, const char *status = "Giao thành công")
{
    return {{"order_id", id},
            {"created_at", created},
            {"total_amount", 52000.5},
            {"display_status", status},
            {"restaurant_name", "Bếp Nhà"},
            {"restaurant_address", "1 Nguyễn Huệ"},
            {"delivery_address", "9 Pasteur"},
            {"num_item", 2}};
}

// An order of `service` that the corporate account paid (given a cached "paid" answer).
Json order(const QString &service, const char *id, const char *created)
{
    // Trips carry their id in engagement_id and the other two kinds in order_id. Any code other
    // than T or P yields a food order.
    if (service == u"T")
        return trip(id, created);
    if (service == u"P")
        return parcel(id, created);
    return food(id, created);
}

// A detail answer that both trip and food decisions read as paid (or not).
QString detailAnswer(bool paid)
{
    // One object holds both the top-level field named by tripPaymentField and a nested data
    // object, so the same cached text serves trip and food checks; `paid` switches both values
    // between 25 and 1.
    const Json answer = {
        {configText(EncodedConfig::tripPaymentField).toStdString(), paid ? 25 : 1},
        {"data", {{"payment_mode", paid ? 25 : 1}, {"status", 2}, {"delivery_status", 12}}}};
    return QString::fromStdString(answer.dump());
}

// The same answer as the service sends it, for a call that is asked.
QByteArray sentDetailAnswer(bool paid)
{
    Json answer = Json::parse(detailAnswer(paid).toStdString());
    // Adds code 143, the same code the queued list answers carry; the cached form from
    // detailAnswer has no code.
    answer["code"] = 143;
    return QByteArray::fromStdString(answer.dump());
}

QString tripDetailPath()
{
    return configText(EncodedConfig::pathTripDetail);
}

// Signed in as the stand-in's demo account, a check of an order the stand-in does not know fails
// with a text naming the order.
UserRecord demoUser()
{
    const StandInAccount account = StandInService::demoAccount();
    return {account.userName, account.userId, account.accessToken};
}

} // namespace

class TestServiceScan : public QObject {
    Q_OBJECT

    std::unique_ptr<StandInService> _standIn;
    // Optional so that setUp can rebuild it with emplace and cleanup can drop it. It holds the
    // store, session, HTTP client, share facility and context that the run uses.
    std::optional<StandInCheck> _check;
    // Raw pointer into _check's store. It is valid only until the next setUp or cleanup.
    MemoryPreferencesStore *_store = nullptr;
    // Built over &_check->context, so it must be destroyed before _check is emplaced again or
    // reset.
    std::unique_ptr<CheckRun> _main;

    // A coordinator and three scans over `store`, signed in as `user`.
    void setUp(
        std::shared_ptr<MemoryPreferencesStore> store = std::make_shared<MemoryPreferencesStore>(),
        const UserRecord &user = {QStringLiteral("Demo"), QStringLiteral("U-1"),
                                 QStringLiteral("token-1")})
    {
        // Resetting first matters: the old run still points into the context that emplace is about
        // to replace.
        _main.reset();
        // A fixed noon of `today` pins the billing period, so the period edges, the 1970
        // placeholder and the UTC conversions come out the same on every run.
        _check.emplace(
            *_standIn, [] { return QDateTime(today, QTime(12, 0)); }, std::move(store));
        _store = _check->store.get();
        _check->config.setUserInfo(std::make_shared<UserRecord>(user));
        _main = std::make_unique<CheckRun>(&_check->context);
    }

    // Each page becomes one raw 200 answer on the history path, injected in page order, so the Nth
    // history request gets the Nth page. Every record's id also gets a cached detail answer saying
    // `paid`, which lets checks finish from the store without a request. Parcel lists go under
    // order_history and all others under data. Calling this again for ids already cached
    // overwrites their answers.
    void queuePages(const QString &service, const Pages &pages, bool paid = true)
    {
        const char *listKey = service == u"P" ? "order_history" : "data";
        for (const Records &records : pages) {
            Json list = Json::array();
            for (const Json &record : records) {
                list.push_back(record);
                const auto idField = record.find(service == u"T" ? "engagement_id" : "order_id");
                const QString id = idField != record.end() && idField->is_string()
                                       ? QString::fromStdString(idField->get<std::string>())
                                       : QString();
                _store->cachedAnswers.insert(id, detailAnswer(paid));
            }
            const Json answer = {{"code", 143}, {listKey, list}};
            _standIn->injectFault(historyPath(service),
                                  Fault::raw(200, QByteArray::fromStdString(answer.dump())));
        }
    }

    // One run of the coordinator over `services`; false when it did not end.
    bool run(const QStringList &services)
    {
        // The spy is created before startToCheck so that a finished signal emitted synchronously
        // is still caught. The isEmpty test covers that case before waiting up to 20 seconds.
        _main->setServices(services);
        QSignalSpy ended(_main.get(), &CheckRun::finished);
        _main->startToCheck();
        return !ended.isEmpty() || ended.wait(20000);
    }

    QString report()
    {
        // The services' blocks, after the summary of what is shared.
        _main->shareReport(0.0);
        // shareReport appends a share to the recording facility; the last one is the report just
        // made. Its text up to the first block bar is the shared summary, which is cut away here.
        const QString shared = _check->share.shares.last().text;
        return shared.mid(shared.indexOf(u"█"_qs));
    }

    // The paging values sent, in order.
    QStringList sentPaging(const QString &service) const
    {
        QStringList sent;
        for (const auto &request : _standIn->requests(historyPath(service)))
            sent.append(request.value(service == u"F" ? QStringLiteral("page")
                                                      : QStringLiteral("start_from")));
        return sent;
    }

    // Reads engagementId from every counted record, parcels and food included. It returns an empty
    // list when there is no summary or no records.
    QStringList countedIds(const QString &service) const
    {
        QStringList ids;
        const auto summary = _main->scan(service)->summary();
        if (summary && summary->records) {
            for (const OrderRecord &record : *summary->records)
                ids.append(record.engagementId);
        }
        return ids;
    }

    double totalOf(const QString &service) const
    {
        // Gives -1 when there is no summary or no total, which keeps "no total" apart from a total
        // of 0.
        return _main->scan(service)->summary().value_or(ServiceSummary()).total.value_or(-1.0);
    }

private slots:
    void initTestCase()
    {
        // A zone away from UTC tells UTC times from local ones in the report.
        qputenv("TZ", "Asia/Ho_Chi_Minh");
        tzset();
        _standIn = std::make_unique<StandInService>(StandInOptions{.today = today});
        _standIn->listen(0);
    }

    void init()
    {
        _standIn->reset();
        setUp();
    }

    void cleanup()
    {
        // The run goes before the check because it points into the check's context.
        _main.reset();
        _check.reset();
    }

    void cleanupTestCase() { _standIn.reset(); }

    // In the first row the first page a,b,c moves the offset to 3. The second page repeats c, adds
    // d, and then e from before the period ends the walk, so the offsets sent are 0 and 3 and the
    // counted ids are a,b,c,d. In the second row, pages {a,b} and {b,c} give the offsets 2 and
    // then 3, because b is counted once.
    void paging_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<Pages>("pages");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QStringList>("counted");

        for (const QString &service : {u"T"_qs, u"P"_qs}) {
            const auto o = [&](const char *id, const char *created = inPeriod) {
                return order(service, id, created);
            };
            const QByteArray s = service.toLatin1();
            QTest::newRow(s + ": offsets 0, then the count of distinct orders")
                << service
                << Pages{{o("a"), o("b"), o("c")}, {o("c"), o("d"), o("e", beforePeriod)}}
                << QStringList{"0", "3"} << QStringList{"a", "b", "c", "d"};
            QTest::newRow(s + ": order on two pages counted once")
                << service << Pages{{o("a"), o("b")}, {o("b"), o("c")}, {o("d", beforePeriod)}}
                << QStringList{"0", "2", "3"} << QStringList{"a", "b", "c"};
        }
        const auto t = [](const char *id, const char *created = inPeriod) {
            return trip(id, created);
        };
        // Food pages by number, so the values sent are 1, 2 and 3 whatever each page holds.
        QTest::newRow("F: pages 1, 2, 3")
            << "F"
            << Pages{{food("a", inPeriod), food("b", inPeriod)},
                     {food("c", inPeriod), food("d", inPeriod)},
                     {food("e", inPeriod), food("f", beforePeriod)}}
            << QStringList{"1", "2", "3"} << QStringList{"a", "b", "c", "d", "e"};
        // A single empty answer ends the scan after one request, with nothing counted.
        QTest::newRow("empty first page") << "T" << Pages{{}} << QStringList{"0"} << QStringList();
        QTest::newRow("first empty page ends the paging")
            << "T" << Pages{{t("a"), t("b")}, {}} << QStringList{"0", "2"} << QStringList{"a", "b"};
        // Food pages by number: a page of orders seen before is the history shifting, not its end.
        QTest::newRow("F: page adding no new order does not end the paging")
            << "F"
            << Pages{{food("a", inPeriod), food("b", inPeriod)},
                     {food("a", inPeriod), food("b", inPeriod)},
                     {food("c", inPeriod), food("d", beforePeriod)}}
            << QStringList{"1", "2", "3"} << QStringList{"a", "b", "c"};
        // x has an empty date after e, which lies before the period. e decides where the walk
        // ends, and x is neither counted nor made to fail the scan.
        QTest::newRow("undated last record: the last dated one decides")
            << "T" << Pages{{t("a"), t("e", beforePeriod), t("x", "")}} << QStringList{"0"}
            << QStringList{"a"};
    }

    void paging()
    {
        QFETCH(QString, service);
        QFETCH(Pages, pages);
        QFETCH(QStringList, sent);
        QFETCH(QStringList, counted);

        queuePages(service, pages);
        QVERIFY(run({service}));
        QCOMPARE(sentPaging(service), sent);
        QCOMPARE(countedIds(service), counted);

        // pagesFetched must match the requests actually sent. With one service, the run's total
        // must equal that service's total.
        const ServiceSummary summary = *_main->scan(service)->summary();
        QVERIFY(!summary.scanning);
        QVERIFY(!summary.failed());
        QCOMPARE(summary.pagesFetched, int(sent.size()));
        QCOMPARE(_main->total().toDouble(), *summary.total);
    }

    // Both ends of the period are exclusive. 2025-02-26 00:00:00 and 2025-03-25 23:59:59 are not
    // counted, while one second inside either end is counted.
    void periodEdges_data()
    {
        QTest::addColumn<QString>("created");
        QTest::addColumn<bool>("counted");

        QTest::newRow("period start itself") << "2025-02-26 00:00:00" << false;
        QTest::newRow("a second after the start") << "2025-02-26 00:00:01" << true;
        QTest::newRow("last second of the period") << "2025-03-25 23:59:59" << false;
        QTest::newRow("a second before that") << "2025-03-25 23:59:58" << true;
        QTest::newRow("after the period") << "2025-03-26 08:00:00" << false;
    }

    void periodEdges()
    {
        QFETCH(QString, created);
        QFETCH(bool, counted);

        const std::string text = created.toStdString();
        // The "old" trip after x ends the walk, so one page is enough for every row.
        queuePages(u"T"_qs, {{trip("x", text.c_str()), trip("old", beforePeriod)}});
        QVERIFY(run({u"T"_qs}));
        QCOMPARE(countedIds(u"T"_qs), counted ? QStringList{"x"} : QStringList());
    }

    // paidByDetail is what the cached detail answers say. Trips also need zero debt and a nonzero
    // amount. Food needs the delivered status, matched regardless of case and anywhere in the
    // text. Parcels ignore the detail answer: with flavor prod, mode 25 counts; with flavor qa,
    // mode 13 counts and 25 does not.
    void filters_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("flavor");
        QTest::addColumn<Json>("record");
        QTest::addColumn<bool>("paidByDetail");
        QTest::addColumn<bool>("counted");

        QTest::newRow("trip paid by the company") << "T"
                                                  << "prod" << trip("x", inPeriod) << true << true;
        QTest::newRow("trip not paid by the company")
            << "T"
            << "prod" << trip("x", inPeriod) << false << false;
        QTest::newRow("trip with an unpaid remainder")
            << "T"
            << "prod" << trip("x", inPeriod, 45000, 5000) << true << false;
        QTest::newRow("trip of amount 0") << "T"
                                          << "prod" << trip("x", inPeriod, 0) << true << false;
        QTest::newRow("food delivered, status in capitals")
            << "F"
            << "prod" << food("x", inPeriod, "GIAO THÀNH CÔNG") << true << true;
        QTest::newRow("food delivered, words inside the status")
            << "F"
            << "prod" << food("x", inPeriod, "Đơn đã giao Thành Công lúc 12h") << true << true;
        QTest::newRow("food cancelled") << "F"
                                        << "prod" << food("x", inPeriod, "Đã hủy") << true << false;
        QTest::newRow("food delivered, not paid by the company")
            << "F"
            << "prod" << food("x", inPeriod) << false << false;
        QTest::newRow("parcel paid in corporate mode")
            << "P"
            << "prod" << parcel("x", inPeriod) << false << true;
        QTest::newRow("parcel unpaid in corporate mode")
            << "P"
            << "prod" << parcel("x", inPeriod, 0) << false << false;
        QTest::newRow("parcel paid in another mode")
            << "P"
            << "prod" << parcel("x", inPeriod, 1, "13") << false << false;
        QTest::newRow("parcel paid in the test environment's code")
            << "P"
            << "qa" << parcel("x", inPeriod, 1, "13") << false << true;
        QTest::newRow("parcel paid in the production code, test environment")
            << "P"
            << "qa" << parcel("x", inPeriod, 1, "25") << false << false;
    }

    void filters()
    {
        QFETCH(QString, service);
        QFETCH(QString, flavor);
        QFETCH(Json, record);
        QFETCH(bool, paidByDetail);
        QFETCH(bool, counted);

        // initDomain sets the flavor before the run starts, which changes which parcel payment
        // mode counts.
        _check->http.initDomain(flavor);
        // The old order after the record ends the walk after this one page.
        queuePages(service, {{record, order(service, "old", beforePeriod)}}, paidByDetail);
        QVERIFY(run({service}));
        QCOMPARE(countedIds(service), counted ? QStringList{"x"} : QStringList());
    }

    // The rows pin the report format. 45000 is written 45.000đ and 1234.56 is written 1.234,6đ,
    // with a dot between thousands and one decimal after a comma. Times with no zone are read as
    // local, and parcel times in UTC are shifted into Asia/Ho_Chi_Minh: 17:30Z on 03/03 becomes
    // 00:30 on 04/03. Records appear in history order, each after the underscore line, and the
    // empty second page ends the paging.
    void reportText_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<Pages>("pages");
        QTest::addColumn<QString>("text");

        // The three-line header around a service's display name, filled in through %1.
        const QString bars = QStringLiteral("█▀▀▀▀▀▀▀▀▀▀▀▀▀▀\n█  %1\n█▄▄▄▄▄▄▄▄▄▄▄▄▄▄\n");

        const QString line = QStringLiteral("_____________________\n");
        QTest::newRow("trips in history order")
            << "T"
            << Pages{{trip("77", "2025-03-03 08:15:00"),
                      trip("76", "2025-03-02 14:05:00", 1234.56)},
                     {}}
            << bars.arg("T · Vận chuyển") + line +
                   "Ngày tạo : 08:15 | 03/03\nEnga/order id: 77\nTừ : A\nĐến : B\nTổng cộng : "
                   "45.000đ\n" +
                   line +
                   "Ngày tạo : 14:05 | 02/03\nEnga/order id: 76\nTừ : A\nĐến : B\nTổng cộng : "
                   "1.234,6đ\n";
        QTest::newRow("food with restaurant and item count")
            << "F" << Pages{{food("F9", "2025-03-03 00:30:00")}, {}}
            << bars.arg("F · Giao đồ ăn") + line +
                   "Ngày tạo : 00:30 | 03/03\nEnga/order id: F9\nNhà hàng : Bếp Nhà\n"
                   "Đến : 9 Pasteur\nSố món : 2\nTổng cộng : 52.000,5đ\n";
        QTest::newRow("parcel times given in UTC are written in local time")
            << "P"
            << Pages{{parcel("P6", "2025-03-03T17:30:00Z"), parcel("P5", "2025-03-03T08:15:00Z")},
                     {}}
            << bars.arg("P · Giao hàng") + line +
                   "Ngày tạo : 00:30 | 04/03\nEnga/order id: P6\nTừ : Kho 1\nĐến : Nhà\n"
                   "Tổng cộng : 30.000đ\n" +
                   line +
                   "Ngày tạo : 15:15 | 03/03\nEnga/order id: P5\nTừ : Kho 1\nĐến : Nhà\n"
                   "Tổng cộng : 30.000đ\n";
        const QString entry = line + QStringLiteral("Ngày tạo : %1 | 03/03\nEnga/order id: %2\n"
                                                    "Từ : A\nĐến : B\nTổng cộng : 45.000đ\n");
        QTest::newRow("the hours of a day on the 24-hour clock")
            << "T"
            << Pages{{trip("4", "2025-03-03 23:59:00"), trip("3", "2025-03-03 13:05:00"),
                      trip("2", "2025-03-03 12:00:00"), trip("1", "2025-03-03 00:30:00")},
                     {}}
            << bars.arg("T · Vận chuyển") + entry.arg("23:59", "4") + entry.arg("13:05", "3") +
                   entry.arg("12:00", "2") + entry.arg("00:30", "1");
        // A trip of amount 0 is not counted, so only T's header is printed.
        QTest::newRow("nothing counted: the bars alone")
            << "T" << Pages{{trip("x", inPeriod, 0)}, {}} << bars.arg("T · Vận chuyển");
    }

    void reportText()
    {
        QFETCH(QString, service);
        QFETCH(Pages, pages);
        QFETCH(QString, text);

        queuePages(service, pages);
        QVERIFY(run({service}));
        QCOMPARE(report(), text);
    }

    // A failed scan ends as failed; the run goes on with the next service.
    void failedScan_data()
    {
        // failingPage picks where the error strikes: on a later history page, or on the one
        // uncached payment check. logLine is the debug line each case is expected to log.
        QTest::addColumn<bool>("failingPage");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("logLine");

        QTest::newRow("a page fails mid-scan") << true << "Hệ thống bận"
                                               << "ServiceScan.loadData: Hệ thống bận";
        QTest::newRow("a payment check fails") << false << "Hệ thống bận"
                                               << "ServiceScan._handleFinish: Hệ thống bận";
    }

    void failedScan()
    {
        QFETCH(bool, failingPage);
        QFETCH(QString, failure);
        QFETCH(QString, logLine);

        if (failingPage) {
            // Both trips fall in the period, so the walk asks for a second page, and that request
            // gets the error 500.
            queuePages(u"T"_qs, {{trip("a", inPeriod), trip("b", inPeriod)}});
            _standIn->injectFault(historyPath(u"T"_qs), Fault::errorCode(500, failure));
        } else {
            // Here "old" ends the history after one page, so the failure can only come from the
            // check of trip a.
            queuePages(u"T"_qs, {{trip("a", inPeriod), trip("old", beforePeriod)}});
            // Not cached, so it is asked about, and the service fails the question.
            _store->cachedAnswers.remove(QStringLiteral("a"));
            _standIn->injectFault(configText(EncodedConfig::pathTripDetail),
                                  Fault::errorCode(500, failure));
        }
        // P comes after T in the run. Counting its single parcel shows the run goes on after T
        // fails: 30000 in all.
        queuePages(u"P"_qs, {{parcel("p", inPeriod), parcel("old", beforePeriod)}});

        // The expected debug line is consumed here instead of being printed, and QTest complains
        // if it never comes.
        QTest::ignoreMessage(QtDebugMsg, logLine.toUtf8().constData());
        QVERIFY(run({u"T"_qs, u"P"_qs}));

        const ServiceSummary trips = *_main->scan(u"T"_qs)->summary();
        QVERIFY(!trips.scanning);
        QCOMPARE(trips.failure, failure);
        // A failed scan reports a total of 0.0, not an absent one. Compare the stopped scan
        // further down, which has no total at all.
        QCOMPARE(trips.total, 0.0);
        QCOMPARE(_main->total().toDouble(), 30000.0);
        QCOMPARE(_main->result()->failedServices(), QStringList{"T"});
        // The report prints T's failure line under T's header and still prints P's block after it.
        QCOMPARE(report(),
                 QStringLiteral("█▀▀▀▀▀▀▀▀▀▀▀▀▀▀\n█  T · Vận chuyển\n█▄▄▄▄▄▄▄▄▄▄▄▄▄▄\n█  Lỗi: ") +
                     failure +
                     QStringLiteral("\n█▀▀▀▀▀▀▀▀▀▀▀▀▀▀\n█  P · Giao hàng\n█▄▄▄▄▄▄▄▄▄▄▄▄▄▄\n"
                                    "_____________________\n"
                                    "Ngày tạo : 10:00 | 05/03\nEnga/order id: p\n"
                                    "Từ : Kho 1\nĐến : Nhà\nTổng cộng : 30.000đ\n"));
    }

    // How many checks are asked at once is read from the store. Every check here fails: none is
    // asked after the first failure, so the calls made are the checks that were in flight, and
    // the failure named is the first candidate's.
    void checksInFlight_data()
    {
        QTest::addColumn<QVariant>("stored"); // invalid: nothing stored
        QTest::addColumn<int>("inFlight");

        // The stored value is bounded to the range 1 to 4. Nothing stored gives 4, 9 gives 4, 0
        // and -2 give 1, the text " 2 " is trimmed and read as 2, and text that is not a number
        // falls back to 4 with a warning.
        QTest::newRow("nothing stored") << QVariant() << 4;
        QTest::newRow("1: one after the other") << QVariant(qint64(1)) << 1;
        QTest::newRow("3") << QVariant(qint64(3)) << 3;
        QTest::newRow("more than 4") << QVariant(qint64(9)) << 4;
        QTest::newRow("0") << QVariant(qint64(0)) << 1;
        QTest::newRow("negative") << QVariant(qint64(-2)) << 1;
        QTest::newRow("whole number written as a text") << QVariant(QStringLiteral(" 2 ")) << 2;
        QTest::newRow("not a number") << QVariant(QStringLiteral("many")) << 4;
    }

    void checksInFlight()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, inFlight);
        setUp(std::make_shared<MemoryPreferencesStore>(), demoUser());
        // A text value stays text in the store, so the parsing of text is exercised; numbers go in
        // as qint64.
        if (stored.typeId() == QMetaType::QString)
            _store->values.insert(ApiService::checkConcurrencyKey, stored.toString());
        else if (stored.isValid())
            _store->values.insert(ApiService::checkConcurrencyKey, stored.toLongLong());
        queuePages(u"T"_qs, {{trip("a", inPeriod), trip("b", inPeriod), trip("c", inPeriod),
                              trip("d", inPeriod), trip("e", inPeriod), trip("f", inPeriod),
                              trip("old", beforePeriod)}});
        // Clearing the cache after queuePages makes all six trips ask. Six is more than the limit
        // of 4, so the requests counted show the limit.
        _store->cachedAnswers.clear();
        if (stored == QVariant(QStringLiteral("many")))
            QTest::ignoreMessage(QtWarningMsg,
                                 "\"_checkConcurrency\" is not a whole number; 4 payment checks "
                                 "at once");

        QVERIFY(run({u"T"_qs}));
        // No check is asked after the first failure, so the detail requests equal the checks that
        // were in flight at that moment.
        QCOMPARE(_standIn->requests(tripDetailPath()).size(), inFlight);
        const ServiceSummary summary = *_main->scan(u"T"_qs)->summary();
        QCOMPARE(summary.failure, QStringLiteral("Không tìm thấy đơn hàng a"));
        QCOMPARE(summary.checksDone, 0);
    }

    // Of two failing checks, the first candidate's failure is named, as one check after the
    // other would name it, also when the later one fails first.
    void firstFailingCheckIsNamed_data()
    {
        QTest::addColumn<int>("concurrency");
        QTest::addColumn<QStringList>("asked");

        QTest::newRow("one at a time: the later order is never asked")
            << 1 << QStringList{QStringLiteral("c")};
        QTest::newRow("4 at once: the later order fails first")
            << 4 << QStringList{QStringLiteral("c"), QStringLiteral("e")};
    }

    void firstFailingCheckIsNamed()
    {
        QFETCH(int, concurrency);
        QFETCH(QStringList, asked);
        // Only c and e are left uncached; a, b, d and f answer "paid" from the store.
        setUp(std::make_shared<MemoryPreferencesStore>(), demoUser());
        _store->values.insert(ApiService::checkConcurrencyKey, qint64(concurrency));
        queuePages(u"T"_qs, {{trip("a", inPeriod), trip("b", inPeriod), trip("c", inPeriod),
                              trip("d", inPeriod), trip("e", inPeriod), trip("f", inPeriod),
                              trip("old", beforePeriod)}});
        _store->cachedAnswers.remove(QStringLiteral("c"));
        _store->cachedAnswers.remove(QStringLiteral("e"));
        // The first of c and e to arrive is held back; when that is e, c is held back longer.
        // Either way e's failure comes first.
        const QString path = tripDetailPath();
        // Every detail request is delayed by 200 ms to begin with.
        _standIn->injectFault(path, Fault::latency(200ms));
        // The lambda raises the delay to 400 ms only when the first detail request to arrive is
        // e's. That keeps c's failure arriving after e's.
        connect(_standIn.get(), &StandInService::requestReceived, this,
                [&](const QString &received) {
                    const auto requests = _standIn->requests(path);
                    if (received.endsWith(path) && requests.size() == 1 &&
                        requests.first().value(QStringLiteral("engagement_id")) == u"e")
                        _standIn->injectFault(path, Fault::latency(400ms));
                });

        const bool ended = run({u"T"_qs});
        // Disconnected before any QVERIFY can return early, because the lambda captures the local
        // path by reference.
        disconnect(_standIn.get(), &StandInService::requestReceived, this, nullptr);
        QVERIFY(ended);
        QStringList sent;
        for (const auto &request : _standIn->requests(path))
            sent.append(request.value(QStringLiteral("engagement_id")));
        // Requests made at the same time can arrive in any order, so the ids are sorted before
        // comparing.
        sent.sort();
        QCOMPARE(sent, asked);
        const ServiceSummary summary = *_main->scan(u"T"_qs)->summary();
        QCOMPARE(summary.failure, QStringLiteral("Không tìm thấy đơn hàng c"));
        // The checks before c, as one after the other would count them.
        QCOMPARE(summary.checksDone, 2);
        QCOMPARE(summary.total, 0.0);
        QCOMPARE(_main->result()->failedServices(), QStringList{"T"});
    }

    // Cached answers complete at once, so only the scan itself can give the event loop its turn:
    // with a long list of cached checks the window still runs between two checks, "Dừng" there
    // ends the scan before its last check, and what a whole scan counts is what the cache says.
    void warmCacheLeavesTheEventLoopRunning_data()
    {
        // stopBetweenChecks asks the timer below to stop the run once it catches the scan between
        // two checks.
        QTest::addColumn<QString>("service");
        QTest::addColumn<bool>("stopBetweenChecks");

        QTest::newRow("trips") << "T" << false;
        QTest::newRow("food") << "F" << false;
        QTest::newRow("trips, stopped between two checks") << "T" << true;
    }

    void warmCacheLeavesTheEventLoopRunning()
    {
        QFETCH(QString, service);
        QFETCH(bool, stopBetweenChecks);
        // A line for each cached answer would drown the output.
        QLoggingCategory::setFilterRules(QStringLiteral("tallyvane.*.debug=false"));
        const auto restoreLogging = qScopeGuard([] { QLoggingCategory::setFilterRules({}); });

        // Every third order, from o0 on, is cached as unpaid below, which leaves 2000 of the 3000
        // paid. The expected trip total is therefore 45000 × 2000 = 90,000,000, and the food total
        // is 52000.5 × 2000 = 104,001,000.
        constexpr int orders = 3000;
        Records page;
        QStringList paid;
        for (int i = 0; i < orders; ++i) {
            const std::string id = "o" + std::to_string(i);
            page.append(order(service, id.c_str(), inPeriod));
            if (i % 3 != 0)
                paid.append(QString::fromStdString(id));
        }
        page.append(order(service, "old", beforePeriod));
        queuePages(service, {page});
        // This overwrites the "paid" answers that queuePages cached for these ids.
        for (int i = 0; i < orders; i += 3)
            _store->cachedAnswers.insert(QStringLiteral("o%1").arg(i), detailAnswer(false));

        // Turns of the event loop taken while the scan is between its first and last check.
        int turnsBetweenChecks = 0;
        // A zero-interval timer fires once per turn of the event loop. A turn is counted only
        // while the scan is scanning and has done at least one check but not all of them.
        QTimer turns;
        turns.setInterval(0);
        connect(&turns, &QTimer::timeout, this, [&] {
            const ServiceSummary summary = _main->scan(service)->summaryValue();
            if (!summary.scanning || summary.checksDone == 0 ||
                summary.checksDone == summary.checkCandidates)
                return;
            ++turnsBetweenChecks;
            // The busy guard keeps stop from being called on a run that has already ended.
            if (stopBetweenChecks && _main->busy())
                _main->stop();
        });
        turns.start();
        QVERIFY(run({service}));
        turns.stop();

        QVERIFY(turnsBetweenChecks > 0);
        // Every answer came from the cache, so neither detail path received a request.
        QVERIFY(_standIn->requests(tripDetailPath()).isEmpty());
        QVERIFY(_standIn->requests(configText(EncodedConfig::pathFoodDetail)).isEmpty());
        const ServiceSummary summary = *_main->scan(service)->summary();
        // The old order is not a candidate, so the candidates are exactly the 3000 orders inside
        // the period.
        QCOMPARE(summary.checkCandidates, orders);
        if (stopBetweenChecks) {
            // The checks asked before the stop may still end; none is asked after it.
            QTRY_VERIFY(!_main->scan(service)->summaryValue().scanning);
            const ServiceSummary stopped = *_main->scan(service)->summary();
            QVERIFY(stopped.stopped);
            QVERIFY(stopped.checksDone < orders);
            // A stopped scan has no total at all, unlike a failed one, and the run lists it among
            // its stopped services.
            QVERIFY(!stopped.total);
            QCOMPARE(_main->result()->stoppedServices(), QStringList{service});
            const QString summary = RunReport::summary(*_main->result(), 0.0);
            QVERIFY2(summary.contains(serviceKind(service)->displayName + u" ("_qs + service +
                                      u") : chưa tính (đã dừng)\n"_qs),
                     qPrintable(summary));
            QVERIFY2(summary.contains(u"Lần check này chưa đầy đủ"_qs), qPrintable(summary));
            return;
        }
        QCOMPARE(summary.checksDone, orders);
        QCOMPARE(countedIds(service), paid);
        double total = 0.0;
        for (const OrderRecord &record : *summary.records)
            total += record.total;
        QCOMPARE(*summary.total, total);
        QCOMPARE(*summary.total, (service == u"T" ? 45000.0 : 52000.5) * paid.size());
        QCOMPARE(_main->total().toDouble(), *summary.total);
    }

    void unticked_data()
    {
        // earlierRun first completes a run that counts trip e, so a stale result is there before T
        // is unticked.
        QTest::addColumn<bool>("earlierRun");
        QTest::addColumn<QString>("unticked");
        QTest::addColumn<QStringList>("sentT");
        QTest::addColumn<QStringList>("sentP");
        QTest::addColumn<double>("total");
        // Whether the unticked row says its scan stopped; otherwise it keeps showing nothing.
        QTest::addColumn<bool>("shownStopped");
        // Unticked when the first trip payment check is asked rather than the first trip page;
        // then the trips are not in the cache, and each check asked is answered "paid".
        QTest::addColumn<bool>("duringChecks");
        QTest::addColumn<int>("concurrency"); // 0: none stored
        QTest::addColumn<int>("checksAsked");

        // T is unticked when its first history page is asked for. Only offset 0 is sent for T, and
        // P then counts its single parcel: 30000.
        QTest::newRow("during its own scan") << false << "T" << QStringList{"0"} << QStringList{"0"}
                                             << 30000.0 << true << false << 0 << 0;
        QTest::newRow("during its own scan, after an earlier run's result")
            << true << "T" << QStringList{"0"} << QStringList{"0"} << 30000.0 << true << false << 0
            << 0;
        // P is unticked while T is still scanning. T walks both its pages, at offsets 0 and 2, and
        // counts a, b and c: 3 × 45000 = 135000. P is never asked.
        QTest::newRow("before its turn") << false << "P" << QStringList{"0", "2"} << QStringList()
                                         << 135000.0 << false << false << 0 << 0;
        // No check is asked after the stop; those already asked are not counted.
        for (const int concurrency : {1, 2, 4}) {
            // a, b and c are uncached, and the stop comes with the first detail request. Only the
            // checks already in flight were asked, min(concurrency, 3), and none of them is
            // counted.
            QTest::addRow("during its payment checks, %d at once", concurrency)
                << false << "T" << QStringList{"0", "2"} << QStringList{"0"} << 30000.0 << true
                << true << concurrency << std::min(concurrency, 3);
        }
    }

    // The service is unticked when the first trip page, or check, is asked for.
    void unticked()
    {
        QFETCH(bool, earlierRun);
        QFETCH(QString, unticked);
        QFETCH(QStringList, sentT);
        QFETCH(QStringList, sentP);
        QFETCH(double, total);
        QFETCH(bool, shownStopped);
        QFETCH(bool, duringChecks);
        QFETCH(int, concurrency);
        QFETCH(int, checksAsked);

        if (earlierRun) {
            queuePages(u"T"_qs, {{trip("e", inPeriod), trip("old", beforePeriod)}});
            QVERIFY(run({u"T"_qs}));
            QCOMPARE(countedIds(u"T"_qs), QStringList{"e"});
            _standIn->reset();
        }
        queuePages(u"T"_qs, {{trip("a", inPeriod), trip("b", inPeriod)},
                             {trip("c", inPeriod), trip("old", beforePeriod)}});
        queuePages(u"P"_qs, {{parcel("p", inPeriod), parcel("old", beforePeriod)}});
        if (duringChecks) {
            for (const char *id : {"a", "b", "c"})
                _store->cachedAnswers.remove(QString::fromLatin1(id));
            // Three raw answers saying "paid", one for each of the three uncached trips.
            _standIn->injectFault(tripDetailPath(), Fault::raw(200, sentDetailAnswer(true)), 3);
        }
        if (concurrency > 0)
            _store->values.insert(ApiService::checkConcurrencyKey, qint64(concurrency));
        const QString untickedOn = duringChecks ? tripDetailPath() : historyPath(u"T"_qs);
        // Once the service is removed, contains() is false, so later requests never call
        // setServices again.
        connect(_standIn.get(), &StandInService::requestReceived, this, [&](const QString &path) {
            if (path.endsWith(untickedOn) && _main->services().contains(unticked)) {
                QStringList services = _main->services();
                services.removeAll(unticked);
                _main->setServices(services);
            }
        });

        const bool ended = run({u"T"_qs, u"P"_qs});
        // Disconnected before QVERIFY, because the lambda holds locals by reference.
        disconnect(_standIn.get(), &StandInService::requestReceived, this, nullptr);
        QVERIFY(ended);
        QCOMPARE(sentPaging(u"T"_qs), sentT);
        QCOMPARE(sentPaging(u"P"_qs), sentP);
        QCOMPARE(_standIn->requests(tripDetailPath()).size(), checksAsked);
        QCOMPARE(_main->total().toDouble(), total);
        // The report's summary does not pass the unticked service off as counted at 0đ.
        const QString summary = RunReport::summary(*_main->result(), 0.0);
        QVERIFY2(summary.contains(serviceKind(unticked)->displayName + u" ("_qs + unticked +
                                  u") : chưa tính (bỏ chọn trong lúc check)\n"_qs),
                 qPrintable(summary));
        QVERIFY2(summary.contains(u"Còn lại trong tháng : chưa biết\n"_qs), qPrintable(summary));
        const std::optional<ServiceSummary> shown = _main->scan(unticked)->summary();
        if (!shownStopped) {
            // A row left out of the run before its turn keeps what it showed: here, nothing.
            QVERIFY(!shown);
            return;
        }
        // A service unticked during its own scan is shown as stopped. It is not scanning and has
        // neither records nor a total, so the earlier run's e is no longer shown.
        QVERIFY(shown);
        QVERIFY(shown->stopped);
        QVERIFY(!shown->scanning);
        QVERIFY(!shown->records);
        QVERIFY(!shown->total);
    }

    void summaries()
    {
        ServiceScan &checkRun = *_main->scan(u"T"_qs);
        QList<ServiceSummary> published;
        // Every summary published during the run is recorded in order. hasSummary is false until
        // the run starts.
        connect(&checkRun, &ServiceScan::summaryChanged, this,
                [&] { published.append(*checkRun.summary()); });
        QVERIFY(!checkRun.hasSummary());

        queuePages(u"T"_qs, {{trip("a", inPeriod), trip("b", inPeriod), trip("c", inPeriod)},
                             {trip("d", inPeriod, 1000, 500), trip("old", beforePeriod)}});
        QVERIFY(run({u"T"_qs}));

        // Worked counts: the two pages hold five orders, a, b, c, d and old. d is left out because
        // of its debt and old because of its date, which leaves three candidates and 3 × 45000 =
        // 135000.
        QVERIFY(published.size() >= 2);
        QVERIFY(published.first().scanning);
        QVERIFY(!published.first().records);
        QVERIFY(!published.first().total);
        // Every summary except the last must still say scanning; only the final one ends it.
        for (qsizetype i = 0; i + 1 < published.size(); ++i)
            QVERIFY(published.at(i).scanning);
        const ServiceSummary finished = published.last();
        QVERIFY(!finished.scanning);
        QCOMPARE(finished.records->size(), 3);
        QCOMPARE(*finished.total, 135000.0);
        QCOMPARE(finished.pagesFetched, 2);
        QCOMPARE(finished.ordersCollected, 5);
        QCOMPARE(finished.checkCandidates, 3);
        QCOMPARE(finished.checksDone, 3);
    }

    // The same code announced again starts a new scan from a fresh summary.
    void repeatedRun()
    {
        for (int i = 0; i < 2; ++i) {
            queuePages(u"P"_qs, {{parcel("p", inPeriod), parcel("old", beforePeriod)}});
            // The spy is created again on every pass, so each run must emit summaryChanged anew.
            QSignalSpy scanning(_main->scan(u"P"_qs), &ServiceScan::summaryChanged);
            QVERIFY(run({u"P"_qs}));
            QVERIFY(!scanning.isEmpty());
            QCOMPARE(countedIds(u"P"_qs), QStringList{"p"});
            QCOMPARE(_main->total().toDouble(), 30000.0);
        }
        // Each run starts paging at offset 0 again rather than from where the last one ended.
        QCOMPARE(sentPaging(u"P"_qs), (QStringList{"0", "0"}));
    }

    // A history that cannot be read to the start of the period fails the scan, named: what was
    // read so far would look like a complete total.
    void historyCutShortFails_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("pages");

        // The page after the repeated one is asked too: an ended history would answer empty.
        QTest::newRow("offsets ignored: the same page again")
            << "T" << QStringLiteral("Dịch vụ trả lại trang cũ, lịch sử chưa đọc hết") << 3;
        // With page numbers ignored, every page looks new. Only the page cap ends the walk, after
        // exactly maxPages requests, and it ends it as a failure.
        QTest::newRow("page numbers ignored: the page cap ends it")
            << "F"
            << QStringLiteral("Lịch sử dài quá %1 trang, chưa đọc hết").arg(ServiceScan::maxPages)
            << ServiceScan::maxPages;
    }

    void historyCutShortFails()
    {
        QFETCH(QString, service);
        QFETCH(QString, failure);
        QFETCH(int, pages);
        const StandInAccount account = StandInService::demoAccount();
        setUp(std::make_shared<MemoryPreferencesStore>(),
              {account.userName, account.userId, account.accessToken});
        _standIn->setIgnoreOffset(true);

        QTest::ignoreMessage(QtDebugMsg,
                             qPrintable(QStringLiteral("ServiceScan.loadData: ") + failure));
        QVERIFY(run({service}));
        const ServiceSummary summary = *_main->scan(service)->summary();
        QCOMPARE(summary.failure, failure);
        QCOMPARE(sentPaging(service).size(), pages);
        QCOMPARE(_main->result()->failedServices(), QStringList{service});
    }

    // A history that simply ends is read to its end, whatever its length around the page size
    // and wherever an order is repeated across a page boundary (a new order arriving while
    // paging): the last page may then hold only an order already seen.
    void historyEndsAroundPageBoundaries_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("repeatedAt"); // the boundary after this many orders; -1: none

        // The rows assume pages of ten orders. They test lengths just below, at and above one, two
        // and three pages, each with and without an order repeated at every page boundary inside
        // the length.
        constexpr int page = 10;
        for (const QString &service : {u"T"_qs, u"P"_qs}) {
            for (const int length : {1, page - 1, page, page + 1, 2 * page - 1, 2 * page,
                                     2 * page + 1, 3 * page}) {
                QTest::addRow("%s: %d orders", qPrintable(service), length)
                    << service << length << -1;
                for (int boundary = page; boundary <= length; boundary += page)
                    QTest::addRow("%s: %d orders, one repeated after %d", qPrintable(service),
                                  length, boundary)
                        << service << length << boundary;
            }
        }
    }

    void historyEndsAroundPageBoundaries()
    {
        QFETCH(QString, service);
        QFETCH(int, length);
        QFETCH(int, repeatedAt);
        setUp(std::make_shared<MemoryPreferencesStore>(), demoUser());

        Json history = Json::array();
        QStringList ids;
        for (int i = 0; i < length; ++i) {
            const std::string id = "o" + std::to_string(i);
            ids.append(QString::fromStdString(id));
            history.push_back(order(service, id.c_str(), inPeriod));
            // Every order is cached as paid, so each distinct id is counted once, in history
            // order. With no order from before the period, the history ends only by running out.
            _store->cachedAnswers.insert(ids.last(), detailAnswer(true));
            // The order at the end of one page comes again at the start of the next.
            if (i + 1 == repeatedAt)
                history.push_back(history.back());
        }
        // Fault::history holds the whole array, and the requests read through it page by page.
        _standIn->injectFault(historyPath(service),
                              Fault::history(QByteArray::fromStdString(history.dump())), 1000);

        QVERIFY(run({service}));
        const ServiceSummary summary = *_main->scan(service)->summary();
        QVERIFY2(!summary.failed(), qPrintable(summary.failure));
        QCOMPARE(countedIds(service), ids);
    }

    // An order the scan would count must have an id and an amount that is a number: dropped,
    // merged or read as 0, it would make a total too low look complete.
    void unusableOrdersFailTheScan_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("field");   // of the second order
        QTest::addColumn<QByteArray>("value"); // as JSON; empty: the field is removed
        QTest::addColumn<bool>("paid");        // what the payment checks answer
        QTest::addColumn<QString>("failure");  // empty: the scan succeeds

        // The failure texts expected: an unreadable amount names order b, and an order without an
        // id is described by its time.
        const QString unreadable = QStringLiteral("Đơn b: số tiền không đọc được");
        const QString noId = QStringLiteral("Một đơn lúc 10:00 05/03 không có mã đơn");
        for (const QString &service : {u"T"_qs, u"P"_qs, u"F"_qs}) {
            const QByteArray s = service.toLatin1();
            const QString amount = service == u"F" ? u"total_amount"_qs : u"amount"_qs;
            const QString id = service == u"T" ? u"engagement_id"_qs : u"order_id"_qs;
            // An empty value removes the field. The others replace the amount of order b.
            const QList<QPair<const char *, QByteArray>> amounts = {
                {"missing", ""},          {"null", "null"},         {"a word", R"("nhiều")"},
                {"an object", R"({"v":1})"}, {"beyond a double", R"("1e999")"},
                {"negative", "-5000"}};
            for (const auto &[name, value] : amounts)
                QTest::newRow(s + ": amount " + name) << service << amount << value << true
                                                      << unreadable;
            // Past what a double holds exactly, an amount is unreadable before any sum.
            QTest::newRow(s + ": two amounts of 1e308")
                << service << amount << QByteArray("1e308") << true
                << QStringLiteral("Đơn a: số tiền không đọc được");
            // Each exact, their sum is not: a total written rounded would not be the orders'.
            QTest::newRow(s + ": two amounts of 2^52")
                << service << amount << QByteArray("4503599627370496") << true
                << QStringLiteral("Tổng tiền quá lớn, không tính được");
            // Asked about, an order needs its id; counted from its record, it needs it too.
            const QString noIdFailure =
                service == u"P" ? noId : noId + QStringLiteral(", không kiểm tra được");
            QTest::newRow(s + ": ids empty")
                << service << id << QByteArray(R"("")") << true << noIdFailure;
            QTest::newRow(s + ": ids null") << service << id << QByteArray("null") << true
                                            << noIdFailure;
        }
        // Not counted, an unreadable amount changes nothing.
        QTest::newRow("T: unpaid trip with an unreadable amount")
            << u"T"_qs << u"amount"_qs << QByteArray(R"("nhiều")") << false << QString();
        QTest::newRow("F: unpaid food order with an unreadable amount")
            << u"F"_qs << u"total_amount"_qs << QByteArray(R"("nhiều")") << false << QString();
    }

    void unusableOrdersFailTheScan()
    {
        QFETCH(QString, service);
        QFETCH(QString, field);
        QFETCH(QByteArray, value);
        QFETCH(bool, paid);
        QFETCH(QString, failure);

        const std::string key = field.toStdString();
        Json orders = Json::array({order(service, "a", inPeriod), order(service, "b", inPeriod)});
        // Ids and the huge amount on both orders: merged under one id they would count once.
        const bool both =
            field.endsWith(u"id") || value == "1e308" || value == "4503599627370496";
        // Ids and the two huge amounts are set on both orders, starting at index 0; every other
        // field is changed on the second order only.
        for (std::size_t i = both ? 0 : 1; i < 2; ++i) {
            if (value.isEmpty())
                orders[i].erase(key);
            else
                orders[i][key] = Json::parse(value.toStdString());
            // Parcels ignore detail answers, so for them "unpaid" has to be written into is_paid.
            if (service == u"P" && !paid)
                orders[i]["is_paid"] = 0;
        }
        // The trailing empty page ends the walk, because neither order lies before the period.
        queuePages(service, {{orders[0], orders[1]}, {}}, paid);
        QVERIFY(run({service}));

        const ServiceSummary summary = *_main->scan(service)->summary();
        QCOMPARE(summary.failure, failure);
        // On failure, the service is listed as failed and its failure text is also printed in the
        // shared report.
        if (!failure.isEmpty()) {
            QCOMPARE(_main->result()->failedServices(), QStringList{service});
            QVERIFY(report().contains(failure));
        }
    }

    // Every order the scan sees is counted, left out for a reason the history gives, or fails
    // the scan: an order whose date is missing, unreadable or a placeholder is placed by its
    // neighbours when the history allows, and one that would count where it cannot be placed
    // fails by name; an order out of order fails the walk instead of ending it.
    void ordersWithoutAUsableDate_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<Pages>("pages");
        QTest::addColumn<QStringList>("unpaid");
        QTest::addColumn<QStringList>("counted");
        QTest::addColumn<QString>("failure"); // a part of the failure text; empty: none
        QTest::addColumn<int>("pagesFetched");

        const QString undated = QStringLiteral("không có ngày tạo đọc được");
        const QString unordered = QStringLiteral("không theo thứ tự thời gian");
        // Each row is built for every kind that serviceKinds() lists.
        for (const ServiceKind &kind : serviceKinds()) {
            const QString service = kind.code;
            const QByteArray s = service.toLatin1() + ": ";
            const auto o = [&](const char *id, const char *created) {
                return order(service, id, created);
            };
            const auto without = [&](const char *id) {
                Json record = o(id, inPeriod);
                record.erase("created_at");
                return record;
            };
            // A page of ten orders of the period ending with `last`; the history goes on.
            const auto fullPageEndingWith = [&](const Json &last) {
                Records records;
                for (int i = 0; i < 9; ++i)
                    records.append(o(qPrintable(QStringLiteral("fill%1").arg(i)), inPeriod));
                // Nine fill orders plus `last` make up a full page of ten, so the walk goes on to
                // the next page.
                return records + Records{last};
            };
            const QStringList fills = {"fill0", "fill1", "fill2", "fill3", "fill4",
                                       "fill5", "fill6", "fill7", "fill8"};
            QTest::newRow(s + "paid order without a date, between the period's") << service
                << Pages{{o("a", inPeriod), without("x"), o("b", inPeriod), o("old", beforePeriod)}}
                << QStringList() << QStringList() << undated << 1;
            // An unparsable date fails the scan even on the first order of the page.
            QTest::newRow(s + "paid order with an unreadable date, first of the page") << service
                << Pages{{o("x", "hôm qua"), o("a", inPeriod), o("old", beforePeriod)}}
                << QStringList() << QStringList() << undated << 1;
            // The placeholder date would end the walk, as older than the period, on page one.
            QTest::newRow(s + "paid order dated 1970, last of a full page") << service
                << Pages{fullPageEndingWith(o("x", "1970-01-01 00:00:00")),
                         {o("b", inPeriod), o("old", beforePeriod)}}
                << QStringList() << QStringList() << undated << 2;
            // Unpaid, x is simply left out: the nine fills and b are counted across the two pages
            // and nothing fails.
            QTest::newRow(s + "unpaid order dated 1970, last of a full page") << service
                << Pages{fullPageEndingWith(o("x", "1970-01-01 00:00:00")),
                         {o("b", inPeriod), o("old", beforePeriod)}}
                << QStringList{"x"} << fills + QStringList{"b"} << QString() << 2;
            QTest::newRow(s + "unpaid order without a date") << service
                << Pages{{o("a", inPeriod), without("x"), o("old", beforePeriod)}}
                << QStringList{"x"} << QStringList{"a"} << QString() << 1;
            // Newest first, it is older than an order older than the period.
            QTest::newRow(s + "paid order without a date, after one before the period") << service
                << Pages{{o("a", inPeriod), o("old", beforePeriod), without("x")}}
                << QStringList() << QStringList{"a"} << QString() << 1;
            // b is newer than a, which comes before it on the page; since the history runs newest
            // first, this fails the scan as out of order.
            QTest::newRow(s + "an order newer than the one before it on the page") << service
                << Pages{{o("a", inPeriod), o("b", "2025-03-08 09:00:00"), o("old", beforePeriod)}}
                << QStringList() << QStringList() << unordered << 1;
            QTest::newRow(s + "an order older than the period, then one inside it") << service
                << Pages{{o("a", inPeriod), o("old", beforePeriod), o("b", inPeriod)}}
                << QStringList() << QStringList() << unordered << 1;
            // The second page opens newer than the last order of the first page, which also counts
            // as out of order.
            QTest::newRow(s + "a page newer than the one before it") << service
                << Pages{fullPageEndingWith(o("a", "2025-03-01 09:00:00")),
                         {o("b", "2025-03-09 10:00:00"), o("old", beforePeriod)}}
                << QStringList() << QStringList() << unordered << 2;
        }
    }

    void ordersWithoutAUsableDate()
    {
        QFETCH(QString, service);
        QFETCH(Pages, pages);
        QFETCH(QStringList, unpaid);
        QFETCH(QStringList, counted);
        QFETCH(QString, failure);
        QFETCH(int, pagesFetched);

        const char *idKey = service == u"T" ? "engagement_id" : "order_id";
        for (Records &records : pages) {
            for (Json &record : records) {
                // Parcels are decided from their record, so the unpaid ones get payment_mode "1"
                // in place of the corporate mode.
                if (service == u"P" &&
                    unpaid.contains(QString::fromStdString(record[idKey].get<std::string>())))
                    record["payment_mode"] = "1";
            }
        }
        // The empty page appended at the end lets a history that never reaches an older order end.
        // It is not asked for when the walk ends earlier, so pagesFetched counts the given pages
        // only.
        queuePages(service, pages + Pages{{}});
        for (const QString &id : unpaid)
            _store->cachedAnswers.insert(id, detailAnswer(false));
        QVERIFY(run({service}));

        const ServiceSummary summary = *_main->scan(service)->summary();
        // contains() succeeds for an empty failure on any text, so the failed() comparison is what
        // makes sure a row expecting no failure has none.
        QVERIFY2(summary.failure.contains(failure) && summary.failed() == !failure.isEmpty(),
                 qPrintable(summary.failure));
        QCOMPARE(_main->result()->failedServices(), failure.isEmpty() ? QStringList() : QStringList{service});
        QCOMPARE(countedIds(service), counted);
        QCOMPARE(sentPaging(service).size(), pagesFetched);
    }
};

QTEST_GUILESS_MAIN(TestServiceScan)
#include "tst_service_scan.moc"
