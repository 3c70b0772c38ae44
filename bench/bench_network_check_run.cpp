// A whole check run (transport, parcel and food, this billing month) against a stand-in service
// running as its own process, first with an empty payment-check cache and then with a warm one.
// The client pieces are the program's own: ServiceClient, ApiService and the SQLite store, opened
// the way the program opens it, in a temporary folder. scripts/bench drives it.
//
// Usage: bench_network_check_run --base-url http://127.0.0.1:PORT/ [--today yyyy-MM-dd]
//            [--in-flight N] [--in-flight-key KEY] [--log-dir DIR] [--cold-only]
// Prints one JSON object: each run's wall time, per-service progress and total, the payment
// checks in flight asked for and whether the store took them, and the peak resident size.
// With --log-dir, the stand-in's log of each run (its /_control/requests answer) is written
// there as cold.json and warm.json.

#include "api_service.h"
#include "check_context.h"
#include "check_run_support.h"
#include "session.h"
#include "service_client.h"
#include "json.h"
#include "check_run.h"
#include "service_scan.h"
#include "share_facility.h"
#include "sqlite_preferences_store.h"
#include "stand_in_service.h"
#include "base64_text.h"
#include "blank_text.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <map>

namespace {

// How many payment checks run at once is a store setting of the client (1: one after another).
// This is the one place that names its key: the client's own once ApiService declares it, or
// --in-flight-key. Without a key the runs go as the client does by default, and the output says
// the setting was not applied.
template <typename Api> QString clientChecksInFlightKey()
{
    if constexpr (requires { Api::checkConcurrencyKey; })
        return Api::checkConcurrencyKey;
    else
        return {};
}

// What the client makes of the setting, when it says; 0 when it does not.
template <typename Api> int clientChecksInFlight(const Api &api)
{
    if constexpr (requires { api.checkConcurrency(); })
        return api.checkConcurrency();
    else
        return 0;
}

[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "bench_network_check_run: %s\n", qPrintable(message));
    std::exit(2);
}

// The stand-in's control interface, waited for: the bench does nothing else meanwhile.
QByteArray control(QNetworkAccessManager &network, const QUrl &base, const QString &action,
                   bool post)
{
    QNetworkRequest request(base.resolved(QUrl(QStringLiteral("_control/") + action)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply *reply = post ? network.post(request, QByteArray("{}")) : network.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError)
        fail(QStringLiteral("control call %1: %2").arg(action, reply->errorString()));
    return reply->readAll();
}

Json runOnce(const QString &name, CheckRun &main, QNetworkAccessManager &network,
             const QUrl &base, const QString &logDir)
{
    control(network, base, QStringLiteral("requests/clear"), true);
    const double seconds = timedRun(main);

    // Read after the timer: the log is the stand-in's, not part of the run.
    if (!logDir.isEmpty()) {
        QFile log(QDir(logDir).filePath(name + QStringLiteral(".json")));
        if (!log.open(QIODevice::WriteOnly) ||
            log.write(control(network, base, QStringLiteral("requests"), false)) < 0)
            fail(QStringLiteral("cannot write %1").arg(log.fileName()));
    }

    Json services = Json::object();
    for (const QString &code : main.services()) {
        const ServiceSummary summary = main.scan(code)->summaryValue();
        services[code.toStdString()] = {
            {"pages", summary.pagesFetched},
            {"orders", summary.ordersCollected},
            {"checks", summary.checkCandidates},
            {"counted", summary.records ? summary.records->size() : 0},
            {"total", summary.total.value_or(0.0)},
            {"failure", summary.failure.toStdString()},
        };
    }
    Json failed = Json::array();
    for (const QString &code : main.result() ? main.result()->failedServices() : QStringList())
        failed.push_back(code.toStdString());
    return {{"name", name.toStdString()},
            {"seconds", seconds},
            {"total", main.total().toDouble()},
            {"failed", failed},
            {"services", services}};
}

// The high-water mark of this process's own address space. Not getrusage's ru_maxrss: Linux
// keeps in it the peak of the image the process was started from, so a process spawned by a
// large parent (the bench's Python, holding call logs) reports the parent's size.
long ownPeakKib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption baseOption(QStringLiteral("base-url"),
                                        QStringLiteral("The stand-in's address."),
                                        QStringLiteral("url"));
    const QCommandLineOption todayOption(
        QStringLiteral("today"), QStringLiteral("The day the run takes as today (yyyy-MM-dd)."),
        QStringLiteral("date"), QDate::currentDate().toString(Qt::ISODate));
    const QCommandLineOption inFlightOption(QStringLiteral("in-flight"),
                                            QStringLiteral("Payment checks in flight."),
                                            QStringLiteral("count"), QStringLiteral("1"));
    const QCommandLineOption keyOption(
        QStringLiteral("in-flight-key"), QStringLiteral("Store key of the checks in flight."),
        QStringLiteral("key"), clientChecksInFlightKey<ApiService>());
    const QCommandLineOption logOption(QStringLiteral("log-dir"),
                                       QStringLiteral("Where the stand-in's logs go."),
                                       QStringLiteral("folder"));
    const QCommandLineOption coldOption(QStringLiteral("cold-only"),
                                        QStringLiteral("No warm run after the cold one."));
    parser.addOptions({baseOption, todayOption, inFlightOption, keyOption, logOption, coldOption});
    parser.process(app);

    const QUrl base(parser.value(baseOption));
    if (!base.isValid() || base.scheme() != QStringLiteral("http"))
        fail(QStringLiteral("--base-url wants the stand-in's http:// address"));
    const QDate today = QDate::fromString(parser.value(todayOption), Qt::ISODate);
    if (!today.isValid())
        fail(QStringLiteral("--today wants a date as yyyy-MM-dd"));
    bool ok = false;
    const int inFlight = parser.value(inFlightOption).toInt(&ok);
    if (!ok || inFlight < 1)
        fail(QStringLiteral("--in-flight wants a positive number"));
    const QString inFlightKey = parser.value(keyOption);

    QTemporaryDir folder;
    const auto opened =
        SqlitePreferencesStore::open(folder.filePath(QStringLiteral("preferences.sqlite3")));
    SqlitePreferencesStore &store = *opened.store;
    if (!inFlightKey.isEmpty())
        store.setInt(inFlightKey, inFlight);

    Session config;
    ServiceClient http(config, ServiceClient::Options{.baseAddress = base.toString()});
    http.initDomain(QStringLiteral("prod"));
    ApiService api(http, store, config);
    NoShare share;
    // The stand-in's histories lead up to --today, so the run's clock stands on that day too.
    CheckContext context(api, share, [today] { return QDateTime(today, QTime(23, 0)); });

    const auto user = QCoro::waitFor(signIn(api, StandInService::demoAccount()));
    if (!user)
        return 1;
    config.setUserInfo(std::make_shared<UserRecord>(*user));

    CheckRun main(&context);

    QNetworkAccessManager network;
    const QString logDir = parser.value(logOption);
    Json runs = Json::array();
    runs.push_back(runOnce(QStringLiteral("cold"), main, network, base, logDir));
    if (!parser.isSet(coldOption))
        runs.push_back(runOnce(QStringLiteral("warm"), main, network, base, logDir));

    const Json result = {{"in_flight", inFlight},
                         {"in_flight_key", inFlightKey.toStdString()},
                         {"in_flight_applied", !inFlightKey.isEmpty()},
                         {"in_flight_effective", clientChecksInFlight(api)},
                         {"runs", runs},
                         {"peak_rss_kib", ownPeakKib()}};
    std::printf("%s\n", result.dump().c_str());
    return 0;
}
