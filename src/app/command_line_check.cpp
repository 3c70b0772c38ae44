#include "command_line_check.h"

#include "app_context.h"
#include "app_shell.h"
#include "cap_text.h"
#include "cap_warnings.h"
#include "check_run.h"
#include "control_text.h"
#include "dbus_notifier.h"
#include "json.h"
#include "order_csv.h"
#include "preferences_store.h"
#include "run_result.h"
#include "service_kind.h"
#include "service_scan.h"
#include "share_facility.h"
#include "version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QPointer>
#include <QScopeGuard>

#include <cmath>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace CommandLineCheck {
namespace {

constexpr int documentVersion = 1;

// The report text of the run, as the window's share action would hand it on.
class KeptReport : public ShareFacility {
public:
    ShareOutcome share(const QString &text, const QString &subject) override
    {
        this->text = text;
        this->subject = subject;
        return {};
    }
    QString text;
    QString subject;
};

struct Request {
    int monthOffset = 0;
    QStringList services;
    std::optional<double> cap;
    QString format = QStringLiteral("text");
    bool tokenFromStdin = false;
    bool notify = false;
    // CSV: the orders not counted too, with a reason column.
    bool all = false;
    bool verbose = false;
};

QLoggingCategory::CategoryFilter previousFilter = nullptr;

// Off unless --verbose: the program's own log lines (requests, answers, a scan's pages) are for
// whoever looks into a failure; the check says what failed in one line of its own.
void quietLogFilter(QLoggingCategory *category)
{
    if (previousFilter)
        previousFilter(category);
    if (QByteArrayView(category->categoryName()).startsWith("tallyvane.")) {
        category->setEnabled(QtDebugMsg, false);
        category->setEnabled(QtInfoMsg, false);
        category->setEnabled(QtWarningMsg, false);
    }
}

// Error texts carry the service's words: no control of theirs reaches the terminal.
void printError(const QString &text)
{
    std::fprintf(stderr, "tallyvane: %s\n",
                 qUtf8Printable(ControlText::withoutControls(text, QStringLiteral("\n"))));
}

QtMessageHandler previousHandler = nullptr;

// Log lines quote the service's answers too.
void logWithoutControls(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    previousHandler(type, context, ControlText::withoutControls(message, QStringLiteral("\n")));
}

// One line and where to find more: the whole help would bury the mistake.
int badArguments(const QString &text)
{
    printError(text);
    std::fputs("Try 'tallyvane --help' for more information.\n", stderr);
    return BadArguments;
}

// False when the bytes did not all reach standard output (a full disk, a closed pipe).
bool write(const QByteArray &bytes)
{
    const size_t size = size_t(bytes.size());
    const bool whole = std::fwrite(bytes.constData(), 1, size, stdout) == size;
    return std::fflush(stdout) == 0 && whole && !std::ferror(stdout);
}

// A token read from standard input: its first line, blanks around it left out.
QString tokenFromStdin()
{
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return QString();
    // The first line only: a pipe left open after it must not hold the check.
    return QString::fromUtf8(in.readLine()).trimmed();
}

// One line per service on a terminal, rewritten as the scan goes on.
class Progress {
public:
    Progress() : _enabled(isatty(STDERR_FILENO) == 1) {}

    void show(const ServiceScan &scan)
    {
        if (!_enabled || !scan.summary())
            return;
        const ServiceSummary summary = *scan.summary();
        const ServiceKind *kind = serviceKind(scan.service());
        QString line = QStringLiteral("%1: %2 pages, %3/%4 checks")
                           .arg(kind ? kind->displayName : scan.service())
                           .arg(summary.pagesFetched)
                           .arg(summary.checksDone)
                           .arg(summary.checkCandidates);
        if (!summary.scanning)
            line += summary.failed() ? QStringLiteral(", failed") : QStringLiteral(", done");
        std::fprintf(stderr, "\r\033[K%s%s", qUtf8Printable(line), summary.scanning ? "" : "\n");
        std::fflush(stderr);
    }

private:
    bool _enabled;
};

Json textOrNull(const QString &text)
{
    return text.isNull() ? Json(nullptr) : Json(text.toStdString());
}

// Whole đồng as a JSON integer (652000, not 652000.0), as far as every whole amount is exact.
Json amountJson(double value)
{
    if (value == std::floor(value) && std::fabs(value) < OrderRecord::exactAmountLimit)
        return Json(qint64(value));
    return Json(value);
}

// The written JSON with the controls a terminal would run (C1, bidirectional overrides) as
// escapes, which the JSON writer leaves raw: a reader gets the same text back. Outside
// strings a document has none.
QByteArray escapedControls(const std::string &json)
{
    QString text;
    for (const QChar c : QString::fromStdString(json)) {
        if (ControlText::isControl(c) && c.unicode() >= 0x7F)
            text += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QChar(u'0'));
        else
            text += c;
    }
    return text.toUtf8();
}

// One order as the document writes it, counted or not.
Json orderJson(const OrderRecord &order)
{
    return {
        {"id", order.engagementId.toStdString()},
        {"created", OrderCsv::dateTime(order.createdDateValue()).toStdString()},
        {"from", order.from.toStdString()},
        {"to", order.to.toStdString()},
        {"restaurant",
         order.restaurantName ? Json(order.restaurantName->toStdString()) : Json(nullptr)},
        {"dishes", order.numItem ? Json(*order.numItem) : Json(nullptr)},
        {"amount", amountJson(order.total)},
    };
}

QByteArray jsonDocument(const Request &request, const RunResult &run, double cap)
{
    Json services = Json::array();
    for (const ServiceOutcome &outcome : run.services) {
        Json records = Json::array();
        for (const OrderRecord &order : outcome.orders)
            records.push_back(orderJson(order));
        Json excluded = Json::array();
        for (const ExcludedOrder &order : outcome.excluded) {
            Json entry = orderJson(order.record);
            entry["reason"] = exclusionCode(order.reason).toStdString();
            excluded.push_back(std::move(entry));
        }
        QString failure;
        if (outcome.state == ServiceOutcome::State::Failed)
            failure = outcome.failure.text;
        else if (outcome.state == ServiceOutcome::State::Stopped)
            failure = QStringLiteral("stopped");
        else if (outcome.state == ServiceOutcome::State::Unknown)
            failure = QStringLiteral("not checked");
        services.push_back({
            {"service", outcome.service.toStdString()},
            {"name", outcome.name().toStdString()},
            {"count", outcome.orders.size()},
            {"total", amountJson(outcome.total)},
            {"failure", textOrNull(failure)},
            {"records", records},
            {"excluded", excluded},
        });
    }
    const double total = run.total;
    const Json document = {
        {"version", documentVersion},
        {"program", Tallyvane::version},
        {"period",
         {{"month", request.monthOffset == 0 ? "this" : "previous"},
          {"start", OrderCsv::dateTime(run.periodStart).toStdString()},
          {"end", OrderCsv::dateTime(run.periodEnd).toStdString()}}},
        {"services", services},
        {"total", amountJson(total)},
        {"cap", amountJson(cap)},
        {"left", amountJson(cap - total)},
        {"incomplete", !run.failedServices().isEmpty()},
    };
    return escapedControls(document.dump(2)) + '\n';
}

// How long the daily check stays after its notices to hear a click on one.
constexpr std::chrono::minutes noticeAnswerTime{2};

// Tells the desktop what the daily check found, each warning once per user and period however
// many checks run at once. Whatever fails here is said on standard error (the journal, for the
// timer) and leaves the check's exit status as it is.
void notifyDue(const RunResult &run, double cap, Notifier &notifier, PreferencesStore &store,
               const QString &userId)
{
    CapWarnings warnings(store, userId);
    const QDate periodStart = run.periodStart.date();
    for (const CapWarnings::Warning &warning :
         CapWarnings::due(run.total, cap, run.failedServices())) {
        try {
            // Claimed before it is said: a check running beside this one then says nothing.
            if (!warnings.claim(periodStart, warning))
                continue;
            if (notifier.notify(warning.title, warning.body))
                continue;
            printError(QStringLiteral("no notification service took: %1").arg(warning.title));
            warnings.release(periodStart, warning);
        } catch (const std::exception &error) {
            printError(QStringLiteral("cannot keep which notices were sent, so \"%1\" is not "
                                      "sent: %2")
                           .arg(warning.title, QString::fromLocal8Bit(error.what())));
        }
    }
}

// Fills `request` from the arguments; the failure's text when they make no sense.
std::optional<QString> read(const QCommandLineParser &parser, Request &request)
{
    const QStringList positional = parser.positionalArguments();
    if (!positional.isEmpty() && positional.first() != u"check")
        return QStringLiteral("\"%1\" is not a command; the command is \"check\"")
            .arg(positional.first());
    if (positional.size() != 1)
        return QStringLiteral("the command is \"check\"");

    const QString month = parser.value(QStringLiteral("month"));
    if (month == u"this")
        request.monthOffset = 0;
    else if (month == u"previous")
        request.monthOffset = 1;
    else
        return QStringLiteral("--month takes \"this\" or \"previous\", not \"%1\"").arg(month);

    for (const QString &part : parser.value(QStringLiteral("services")).split(u',')) {
        const QString code = part.trimmed().toUpper();
        if (!serviceKind(code))
            return QStringLiteral("--services takes T, P and F separated by commas, not \"%1\"")
                .arg(part);
        if (!request.services.contains(code))
            request.services.append(code);
    }

    if (parser.isSet(QStringLiteral("cap"))) {
        // The forms the window's Max corp field takes.
        request.cap = CapText::read(parser.value(QStringLiteral("cap")));
        if (!request.cap)
            return QStringLiteral("--cap takes a whole number of đồng (2000000, 2.000.000 or "
                                  "\"2 000 000\"), not \"%1\"")
                .arg(parser.value(QStringLiteral("cap")));
    }

    request.format = parser.value(QStringLiteral("format"));
    if (request.format != u"text" && request.format != u"json" && request.format != u"csv")
        return QStringLiteral("--format takes text, json or csv, not \"%1\"").arg(request.format);
    request.tokenFromStdin = parser.isSet(QStringLiteral("token-stdin"));
    request.notify = parser.isSet(QStringLiteral("notify"));
    // JSON always carries them; a report has no place for them.
    request.all = parser.isSet(QStringLiteral("all"));
    if (request.all && request.format != u"csv")
        return QStringLiteral("--all goes with --format csv (JSON always lists the orders not "
                              "counted)");
    request.verbose = parser.isSet(QStringLiteral("verbose"));
    return std::nullopt;
}

void describe(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "Without arguments, opens the window.\n"
        "\n"
        "tallyvane check: counts this billing month's (26th to 25th) corporate orders and prints\n"
        "them. It signs in as the window last did, or with an access token read from standard\n"
        "input (--token-stdin). While standard error is a terminal it shows each service's\n"
        "progress there.\n"
        "\n"
        "Exit status: 0 a complete result, 1 cannot start or write the result, 2 bad\n"
        "arguments, 3 nobody signed in or the token refused, 4 a service failed (the partial\n"
        "result is still printed, marked incomplete)."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("check"), QStringLiteral("Run a check."),
                                 QStringLiteral("check"));
    parser.addOptions({
        {QStringLiteral("month"),
         QStringLiteral("The billing month: this (the default) or previous."),
         QStringLiteral("this|previous"), QStringLiteral("this")},
        {QStringLiteral("services"),
         QStringLiteral("The services, comma-separated: T transport, P parcel, F food (all by "
                        "default)."),
         QStringLiteral("T,P,F"), QStringLiteral("T,P,F")},
        {QStringLiteral("cap"),
         QStringLiteral("The allowance in whole đồng, written as in the window's Max corp "
                        "field: 2000000, 2.000.000 or \"2 000 000\" (default: the one set in "
                        "the window)."),
         QStringLiteral("N")},
        {QStringLiteral("format"),
         QStringLiteral("text (the report of the window's share action), json or csv."),
         QStringLiteral("text|json|csv"), QStringLiteral("text")},
        {QStringLiteral("all"),
         QStringLiteral("With --format csv, also the orders not counted, each with its reason "
                        "in the last column.")},
        {QStringLiteral("token-stdin"),
         QStringLiteral("Read an access token from standard input instead of using the stored "
                        "session.")},
        {QStringLiteral("notify"),
         QStringLiteral("Also tell the desktop when the total passes 80 %, 90 % or 100 % of the "
                        "cap or a service failed, once each per billing month (the daily "
                        "check).")},
        {QStringLiteral("verbose"),
         QStringLiteral("Also print the program's log lines on standard error (each failed "
                        "request, a scan's failures; every request and answer with "
                        "QT_LOGGING_RULES=\"tallyvane.*.debug=true\").")},
    });
}

} // namespace

bool isFor(int argc, char **argv)
{
    if (argc < 2)
        return false;
    const QByteArray first(argv[1]);
    // A word that is no option is a command, "check" or a mistyped one, which is said so
    // rather than opening a window.
    return !first.startsWith('-') || first == "--help" || first == "-h" ||
           first == "--help-all" || first == "--version" || first == "-v";
}

int run(const QStringList &arguments, AppRoot::Pieces pieces, std::shared_ptr<Notifier> notifier)
{
    if (!notifier)
        notifier = std::make_shared<DbusNotifier>();
    previousHandler = qInstallMessageHandler(logWithoutControls);
    const auto logAsBefore = qScopeGuard([] { qInstallMessageHandler(previousHandler); });
    QCoreApplication::setApplicationName(QStringLiteral("Tallyvane"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyvane"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(Tallyvane::version));

    QCommandLineParser parser;
    describe(parser);
    if (!parser.parse(arguments))
        return badArguments(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        // The program's name, not the path it was started by.
        QString help = parser.helpText();
        const QString usage = QStringLiteral("Usage: ") + arguments.value(0);
        if (help.startsWith(usage))
            help.replace(0, usage.size(), QStringLiteral("Usage: tallyvane"));
        std::fputs(qUtf8Printable(help), stdout);
        return Complete;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("tallyvane %s\n", Tallyvane::version);
        return Complete;
    }
    Request request;
    if (const std::optional<QString> failure = read(parser, request))
        return badArguments(*failure);
    if (!request.verbose)
        previousFilter = QLoggingCategory::installFilter(quietLogFilter);
    const auto filterAsBefore = qScopeGuard([&] {
        if (!request.verbose)
            QLoggingCategory::installFilter(previousFilter);
    });

    QString token;
    if (request.tokenFromStdin) {
        token = tokenFromStdin();
        if (token.isEmpty()) {
            printError(QStringLiteral("no access token on standard input"));
            return NotSignedIn;
        }
    }

    auto report = std::make_shared<KeptReport>();
    pieces.share = report;
    std::optional<AppRoot> root;
    try {
        root.emplace(std::move(pieces));
    } catch (const std::exception &error) {
        printError(QStringLiteral("cannot open the preferences store: %1")
                       .arg(QString::fromLocal8Bit(error.what())));
        return CannotStart;
    }
    if (const auto failure = AppShell::runToEnd(root->start())) {
        printError(QStringLiteral("cannot start: %1").arg(*failure));
        return CannotStart;
    }

    if (token.isEmpty()) {
        const std::shared_ptr<UserRecord> stored = root->config().userInfo();
        token = stored ? stored->accessToken.value_or(QString()) : QString();
        // Not knowing who is signed in is no proof that nobody is.
        if (token.isEmpty() && !root->sessionReadFailure().isEmpty()) {
            printError(QStringLiteral("cannot read the stored session: %1")
                           .arg(root->sessionReadFailure()));
            return CannotStart;
        }
        if (token.isEmpty()) {
            printError(QStringLiteral("nobody is signed in: sign in from the window, or pass an "
                                      "access token on standard input with --token-stdin"));
            return NotSignedIn;
        }
    }

    // The token is asked about once before the histories: a refused one stops here. A service
    // that cannot be reached lets the run go on, whose scans then fail by name.
    std::optional<UserRecord> user;
    bool refused = false;
    QString failure;
    auto checkToken = [&]() -> QCoro::Task<void> {
        try {
            user = co_await root->api().loginByToken(token);
        } catch (const ServiceError &error) {
            refused = error.kind() == ServiceError::Kind::TokenRefused;
            failure = error.text();
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
    };
    AppShell::runToEnd(checkToken());
    if (refused) {
        printError(QStringLiteral("the service refused the access token (%1); sign in again "
                                  "from the window or pass a new token with --token-stdin")
                       .arg(failure));
        return NotSignedIn;
    }
    // Who the user is decides food group and gift orders. Unconfirmed, the stored account is
    // that user only when the token is its own; another account's id would decide them wrongly,
    // so without one they fail the food scan by name.
    UserRecord runUser = user.value_or(UserRecord());
    if (!UserRecord::hasKnownId(runUser)) {
        const std::shared_ptr<UserRecord> stored = root->config().userInfo();
        if (stored && stored->accessToken == token && UserRecord::hasKnownId(*stored)) {
            runUser.userId = stored->userId;
            if (!runUser.userName)
                runUser.userName = stored->userName;
        } else {
            printError(QStringLiteral("the service did not say whose token this is (%1); food "
                                      "group and gift orders cannot be decided")
                           .arg(user ? QStringLiteral("no user id in its answer") : failure));
        }
    }
    runUser.accessToken = token;
    // In memory only: a token from standard input is never stored.
    root->config().setUserInfo(std::make_shared<UserRecord>(runUser));

    // The cap of this run is the one it is kept against too; in memory only, as the token.
    if (request.cap)
        root->config().setMaxVazaZoro(*request.cap);
    CheckRun run(&root->context());
    Progress progress;
    for (ServiceScan *scan : run.scans())
        QObject::connect(scan, &ServiceScan::summaryChanged, scan,
                         [&progress, scan] { progress.show(*scan); });
    run.setServices(request.services);
    run.setDate(request.monthOffset);

    std::optional<RunResult> result;
    AppShell::runToEnd([](CheckRun &run, std::optional<RunResult> &result) -> QCoro::Task<void> {
        result = co_await run.run();
    }(run, result));

    const double cap = request.cap.value_or(root->config().cap());
    bool written = false;
    if (request.format == u"json") {
        written = write(jsonDocument(request, *result, cap));
    } else if (request.format == u"csv") {
        written = write(OrderCsv::document(OrderCsv::countedOrders(*result), request.all));
    } else {
        run.shareReport(cap);
        written = write(report->text.toUtf8() + (report->text.endsWith(u'\n') ? "" : "\n"));
    }
    // A result lost on its way out is no result: a script must not take silence for one.
    if (!written) {
        printError(QStringLiteral("cannot write the result: %1")
                       .arg(QString::fromLocal8Bit(std::strerror(errno))));
        run.dispose();
        return CannotStart;
    }

    if (request.notify)
        notifyDue(*result, cap, *notifier, root->store(), runUser.userId);

    bool tokenRefusedInScan = false;
    for (const ServiceOutcome &outcome : result->services) {
        if (outcome.state == ServiceOutcome::State::Failed) {
            printError(QStringLiteral("%1: %2").arg(outcome.service, outcome.failure.text));
            tokenRefusedInScan |= outcome.failure.kind == ServiceError::Kind::TokenRefused;
        }
    }
    run.dispose();
    // Everything is said; a click on a notice still opens the window for a while.
    if (request.notify)
        notifier->awaitAnswers(noticeAnswerTime);
    if (tokenRefusedInScan)
        return NotSignedIn;
    return result->failedServices().isEmpty() ? Complete : Incomplete;
}

} // namespace CommandLineCheck
