#include "json.h"
#include "wait_for_task.h"

#include <QCoroNetworkReply>
#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTest>

#include <memory>

namespace {

// Awaits the reply's end and returns its body whatever the outcome. The manager and reply live in
// the coroutine's frame, so both are gone once it returns.
QCoro::Task<QByteArray> fetch(QUrl url)
{
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(url)));
    co_await reply.get();
    co_return reply->readAll();
}

} // namespace

class TestStandInExecutable : public QObject {
    Q_OBJECT

private slots:
    void printsThePortItPickedFirst()
    {
        QProcess process;
        process.setProgram(QStringLiteral(STANDIN_EXECUTABLE));
        process.setArguments({QStringLiteral("--port"), QStringLiteral("0"),
                              QStringLiteral("--seed"), QStringLiteral("5"),
                              QStringLiteral("--orders"), QStringLiteral("15"),
                              QStringLiteral("--today"), QStringLiteral("2024-03-10"),
                              QStringLiteral("--latest-version"), QStringLiteral("30.1.1")});
        process.start();
        QVERIFY(process.waitForStarted());
        // Output can arrive in pieces, so reading goes on until a whole line is buffered.
        QVERIFY(process.waitForReadyRead());
        while (!process.canReadLine())
            QVERIFY(process.waitForReadyRead());
        const QByteArray firstLine = process.readLine().trimmed();
        bool ok = false;
        const uint port = firstLine.toUInt(&ok);
        // Port 0 asked the program to choose, so only a real port number in 1–65535 passes.
        QVERIFY2(ok && port > 0 && port < 65536, firstLine.constData());

        const QUrl base(QStringLiteral("http://127.0.0.1:%1/").arg(port));
        // The last argument makes the parser give a discarded value rather than throw on text that
        // is not JSON.
        const Json info = Json::parse(
            waitForTask(fetch(base.resolved(QUrl(QStringLiteral("_control/info"))))).toStdString(),
            nullptr, false);
        QCOMPARE(info["seed"].get<int>(), 5);
        QCOMPARE(info["orders"].get<int>(), 15);
        QCOMPARE(info["today"].get<std::string>(), std::string("2024-03-10"));
        QCOMPARE(info["latest_version"].get<std::string>(), std::string("30.1.1"));

        // The program keeps serving until it is killed.
        process.kill();
        QVERIFY(process.waitForFinished());
    }

    void refusesBadArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // Each row breaks one option: a port that is not a number, a port over 65535, a negative
        // order count, or a day not in yyyy-MM-dd form.
        QTest::newRow("port not a number")
            << QStringList{QStringLiteral("--port"), QStringLiteral("http")};
        QTest::newRow("port out of range")
            << QStringList{QStringLiteral("--port"), QStringLiteral("70000")};
        QTest::newRow("negative orders")
            << QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                           QStringLiteral("--orders"), QStringLiteral("-1")};
        QTest::newRow("malformed day")
            << QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--today"),
                           QStringLiteral("10/03/2024")};
    }

    void refusesBadArguments()
    {
        QFETCH(QStringList, arguments);
        QProcess process;
        process.start(QStringLiteral(STANDIN_EXECUTABLE), arguments);
        QVERIFY(process.waitForFinished());
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        // Refusal is a normal exit with code 2, not a crash, and no port line is printed.
        QCOMPARE(process.exitCode(), 2);
        QVERIFY(process.readAllStandardOutput().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestStandInExecutable)
#include "tst_stand_in_executable.moc"
