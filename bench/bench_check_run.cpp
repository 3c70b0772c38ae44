// Times of a whole check run (transport, parcel and food, this billing month) against the
// in-process stand-in, first with an empty payment-check cache and then with a warm one.
// Usage: bench_check_run [--orders N]   (orders per service in the stand-in's history; 120 default)

#include "api_service.h"
#include "check_context.h"
#include "check_run_support.h"
#include "config_text.h"
#include "session.h"
#include "encoded_config.h"
#include "service_client.h"
#include "check_run.h"
#include "service_scan.h"
#include "share_facility.h"
#include "sqlite_preferences_store.h"
#include "stand_in_service.h"
#include "base64_text.h"
#include "blank_text.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <cstdio>
#include <map>

namespace {

// The run's wall time in seconds.
double runOnce(const char *name, CheckRun &main, StandInService &standIn)
{
    standIn.clearRequests();
    const double seconds = timedRun(main);

    std::printf("%s run: %.3f s, %lld requests, %d detail calls, total %.1f\n", name, seconds,
                qint64(standIn.requests().size()), standIn.detailCalls(), main.total().toDouble());
    for (const QString &code : main.services()) {
        const ServiceSummary summary = main.scan(code)->summaryValue();
        std::printf("  %s: %3d pages, %5d orders collected, %4d checks, %4lld counted, %12.1f\n",
                    qPrintable(code), summary.pagesFetched, summary.ordersCollected,
                    summary.checkCandidates, qint64(summary.records ? summary.records->size() : 0),
                    summary.total.value_or(0.0));
    }
    return seconds;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    StandInOptions options;
    const QStringList args = app.arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--orders"));
    if (at >= 0 && at + 1 < args.size())
        options.orders = args.at(at + 1).toInt();

    StandInService standIn(options);
    standIn.listen(0);
    QTemporaryDir folder;
    SqlitePreferencesStore store(folder.filePath(QStringLiteral("bench.sqlite3")));
    Session config;
    ServiceClient http(config, ServiceClient::Options{.baseAddress = standIn.baseUrl().toString()});
    http.initDomain(QStringLiteral("prod"));
    ApiService api(http, store, config);
    NoShare share;
    CheckContext context(api, share);

    // Signing in never throws: its failures are printed and give nothing.
    const auto user = QCoro::waitFor(signIn(api, StandInService::demoAccount()));
    if (!user)
        return 1;
    config.setUserInfo(std::make_shared<UserRecord>(*user));

    CheckRun main(&context);

    std::printf("stand-in history: %d orders per service; payment answers cached in SQLite\n",
                options.orders);
    const double cold = runOnce("cold", main, standIn);
    const double warm = runOnce("warm", main, standIn);
    // A ratio measured in one run holds better than absolute times on a shared machine.
    std::printf("warm / cold: %.2f\n", warm / cold);
    return 0;
}
