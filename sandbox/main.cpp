// The stand-in service on its own: what the program talks to during development and what the
// benchmarks run against.
#include "stand_in_service.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <exception>

namespace {

// Writes the message to standard error and ends the process with exit status 2, so a bad option
// stops the program before anything listens.
[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "tallyvane-standin: %s\n", qPrintable(message));
    std::exit(2);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tallyvane-standin"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TALLYVANE_STANDIN_VERSION));

    // A default-constructed StandInOptions supplies the defaults shown in the help text for seed,
    // orders, latest version and day; the port's default is written out separately as 8787.
    const StandInOptions defaults;
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Local stand-in of the service, on 127.0.0.1 only. Prints the port it "
                       "listens on as its first line."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on; 0 picks a free one."),
                                        QStringLiteral("port"), QStringLiteral("8787"));
    const QCommandLineOption seedOption(QStringLiteral("seed"),
                                        QStringLiteral("Seed of the generated histories."),
                                        QStringLiteral("seed"), QString::number(defaults.seed));
    const QCommandLineOption ordersOption(QStringLiteral("orders"),
                                          QStringLiteral("Orders per service and account."),
                                          QStringLiteral("count"),
                                          QString::number(defaults.orders));
    const QCommandLineOption versionOption(QStringLiteral("latest-version"),
                                           QStringLiteral("Version the update document publishes."),
                                           QStringLiteral("version"), defaults.latestVersion);
    const QCommandLineOption todayOption(QStringLiteral("today"),
                                         QStringLiteral("Day the histories lead up to (yyyy-MM-dd)."),
                                         QStringLiteral("date"),
                                         defaults.today.toString(Qt::ISODate));
    parser.addOptions({portOption, seedOption, ordersOption, versionOption, todayOption});
    // process() handles --help and --version itself and ends the program on an unknown option, so
    // the values read below come from a parsed command line.
    parser.process(app);

    bool ok = false;
    // The range check comes before the narrowing to quint16 at the listen call, where 70000 would
    // otherwise wrap to 4464.
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535)
        fail(QStringLiteral("--port wants a number from 0 to 65535"));
    StandInOptions options;
    // toUInt refuses a leading minus, so "-1" leaves ok false rather than becoming a large seed.
    options.seed = parser.value(seedOption).toUInt(&ok);
    if (!ok)
        fail(QStringLiteral("--seed wants a non-negative number"));
    options.orders = parser.value(ordersOption).toInt(&ok);
    if (!ok || options.orders < 0)
        fail(QStringLiteral("--orders wants a non-negative number"));
    options.latestVersion = parser.value(versionOption);
    // Only yyyy-MM-dd parses; any other text, or an impossible date such as 2024-02-30, gives an
    // invalid QDate and the program exits.
    options.today = QDate::fromString(parser.value(todayOption), Qt::ISODate);
    if (!options.today.isValid())
        fail(QStringLiteral("--today wants a date as yyyy-MM-dd"));

    StandInService service(options);
    // listen reports failure by throwing; the exception's text becomes the exit message.
    try {
        service.listen(quint16(port));
    } catch (const std::exception &error) {
        fail(QString::fromLocal8Bit(error.what()));
    }

    // The port is printed first and alone on its line, as the help text promises, so a parent
    // process can read it even when it asked for port 0.
    std::printf("%u\n", unsigned(service.port()));
    std::printf("Stand-in service at %s (seed %u, %d orders per service, today %s)\n",
                qPrintable(service.baseUrl().toString()), unsigned(options.seed), options.orders,
                qPrintable(options.today.toString(Qt::ISODate)));
    // The one-time code part is printed only for accounts that have a non-empty otp.
    for (const StandInAccount &account : StandInService::accounts()) {
        std::printf("  %s: phone %s, PIN %s%s, token %s\n", qPrintable(account.userName),
                    qPrintable(account.phone), qPrintable(account.pin),
                    account.otp.isEmpty()
                        ? ""
                        : qPrintable(QStringLiteral(", one-time code %1").arg(account.otp)),
                    qPrintable(account.accessToken));
    }
    std::printf("Control interface under %s_control/ (info, requests, faults, reset, ...)\n",
                qPrintable(service.baseUrl().toString()));
    // Output to a pipe is buffered; flushing before the event loop starts makes the port line
    // reach a reader that is waiting for it.
    std::fflush(stdout);
    return app.exec();
}
