/*
 * Checks keepWatching, which runs a QCoro task and, when it fails, logs a warning under a logging
 * category and passes a message to a callback tied to a receiver object. job() throws a chosen
 * kind of value, either at once or after a 5 ms sleep. CategorizedWarnings captures the warnings
 * together with their category name. Each row then checks how many times the handler ran, the text
 * it received, and whether exactly one warning with the expected prefix was logged.
 */
#include "check_logging.h"
#include "service_client.h"
#include "started_task.h"

#include <QCoroTimer>
#include <QObject>
#include <QTest>

#include <memory>
#include <stdexcept>

namespace {

// Warnings with their category while it lives.
class CategorizedWarnings {
public:
    // Keeps the previous handler so the destructor can restore it. Lines are cleared so that a row
    // never sees warnings left over from an earlier row.
    CategorizedWarnings() : _previous(qInstallMessageHandler(&record)) { lines().clear(); }
    ~CategorizedWarnings() { qInstallMessageHandler(_previous); }
    // The storage is static because a Qt message handler is a plain function pointer and cannot
    // capture an instance.
    static QStringList &lines()
    {
        static QStringList recorded;
        return recorded;
    }

private:
    static void record(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        // Only warnings are kept, each prefixed with its category name and a space; this matches
        // the prefix checked at the end of the test.
        if (type == QtWarningMsg)
            lines().append(QString::fromUtf8(context.category) + u' ' + text);
    }
    QtMessageHandler _previous;
};

enum class Throw { Nothing, ServiceFailure, OtherException, NotAnException };

// With afterAWait the throw happens only after the coroutine has suspended, so keepWatching has
// already returned when the failure arrives.
QCoro::Task<void> job(Throw what, bool afterAWait)
{
    if (afterAWait)
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    switch (what) {
    case Throw::Nothing:
        co_return;
    case Throw::ServiceFailure:
        throw ServiceError(ServiceError::Kind::Rule, QStringLiteral("Hệ thống bận"));
    case Throw::OtherException:
        throw std::runtime_error("no page");
    case Throw::NotAnException:
        // An int is not an exception object; the row for it expects the handler to receive the
        // fixed text given in the data.
        throw 42;
    }
}

} // namespace

// Needed so Throw can serve as a QTest column type.
Q_DECLARE_METATYPE(Throw)

class TestStartedTask : public QObject {
    Q_OBJECT

private slots:
    void failureIsLoggedAndHandedOn_data()
    {
        QTest::addColumn<Throw>("thrown");
        QTest::addColumn<bool>("afterAWait");
        QTest::addColumn<bool>("receiverKept");
        QTest::addColumn<QString>("failure"); // null: the handler is not called
        QTest::addColumn<bool>("logged");

        QTest::newRow("a service failure, in its own words")
            << Throw::ServiceFailure << false << true << u"Hệ thống bận"_qs << true;
        QTest::newRow("a failure after the task was left waiting")
            << Throw::ServiceFailure << true << true << u"Hệ thống bận"_qs << true;
        QTest::newRow("any other exception, by what it says")
            << Throw::OtherException << true << true << u"no page"_qs << true;
        QTest::newRow("something that is no exception")
            << Throw::NotAnException << true << true << u"không rõ lỗi"_qs << true;
        QTest::newRow("receiver gone: logged, no handler")
            << Throw::ServiceFailure << true << false << QString() << true;
        QTest::newRow("no failure: nothing logged, no handler")
            << Throw::Nothing << true << true << QString() << false;
    }

    void failureIsLoggedAndHandedOn()
    {
        QFETCH(Throw, thrown);
        QFETCH(bool, afterAWait);
        QFETCH(bool, receiverKept);
        QFETCH(QString, failure);
        QFETCH(bool, logged);

        const CategorizedWarnings warnings;
        auto receiver = std::make_unique<QObject>();
        QString handed;
        int calls = 0;
        keepWatching(job(thrown, afterAWait), lcScan, QStringLiteral("The job"), receiver.get(),
                     [&](const QString &text) {
                         handed = text;
                         ++calls;
                     });
        // The receiver is destroyed after keepWatching returns but before the job's 5 ms sleep
        // ends, so the failure arrives with no receiver left.
        if (!receiverKept)
            receiver.reset();
        // Long enough for the waiting job to end.
        QTest::qWait(50);

        QCOMPARE(calls, failure.isNull() ? 0 : 1);
        QCOMPARE(handed, failure.isNull() ? QString() : failure);
        if (!logged) {
            QCOMPARE(warnings.lines(), QStringList());
            return;
        }
        QCOMPARE(warnings.lines().size(), 1);
        // The expected prefix is lcScan's category name, then the label passed to keepWatching
        // followed by " failed: ". On a mismatch the actual line is printed.
        QVERIFY2(warnings.lines().first().startsWith(u"tallyvane.scan The job failed: "_qs),
                 qPrintable(warnings.lines().first()));
    }
};

QTEST_GUILESS_MAIN(TestStartedTask)
#include "tst_started_task.moc"
