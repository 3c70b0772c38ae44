#include "config_text.h"
#include "encoded_config.h"
#include "json.h"
#include "stand_in_service.h"

#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

Q_DECLARE_METATYPE(StandInService::Fault)

// `tallyvane check` in a child process against a stand-in whose answers are far larger than the
// client takes: each is named as too large, and the program's memory stays small meanwhile.
class TestAnswerMemory : public QObject {
    Q_OBJECT

    using Fault = StandInService::Fault;
    StandInService _standIn;

private slots:
    void initTestCase() { _standIn.listen(0); }
    void init() { _standIn.reset(); }

    void hugeAnswersAreCutOffInLittleMemory_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("failure"); // null: the service's figures read

        // What the program needs anyway, so that the budget is known to leave room.
        QTest::newRow("normal answers") << Fault() << QString();
        QTest::newRow("200 MB announced by its head")
            << Fault::oversized(200'000'000) << QStringLiteral("Trả lời của dịch vụ lớn hơn 8 MiB");
        QTest::newRow("200 MB streamed with no length given")
            << Fault::oversized(200'000'000, true)
            << QStringLiteral("Trả lời của dịch vụ lớn hơn 8 MiB");
        QTest::newRow("gzip bomb decoding to 2 GB")
            << Fault::gzipBomb(2'000'000'000) << QStringLiteral("Trả lời của dịch vụ lớn hơn 8 MiB");
    }

    void hugeAnswersAreCutOffInLittleMemory()
    {
        QFETCH(Fault, fault);
        QFETCH(QString, failure);
        _standIn.injectFault(configText(EncodedConfig::pathTripHistory), fault, 1000);

        QTemporaryDir home;
        QProcess process;
        process.setProgram(QStringLiteral(CHECK_DRIVER));
        process.setArguments({QStringLiteral("check"), QStringLiteral("--format"),
                              QStringLiteral("json"), QStringLiteral("--token-stdin")});
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("CHECK_DRIVER_BASE_URL"), _standIn.baseUrl().toString());
        environment.insert(QStringLiteral("CHECK_DRIVER_PEAK_FILE"),
                           home.filePath(QStringLiteral("peak")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           home.filePath(QStringLiteral("config")));
        process.setProcessEnvironment(environment);
        // The stand-in answers on this thread: wait in an event loop, never in waitFor...().
        QEventLoop loop;
        connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        process.start();
        process.write(StandInService::demoAccount().accessToken.toUtf8() + "\n");
        process.closeWriteChannel();
        loop.exec();
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
            QFAIL("the check did not end");
        }
        const QByteArray out = process.readAllStandardOutput();
        const QByteArray err = process.readAllStandardError();

        const Json document = Json::parse(out.toStdString(), nullptr, false);
        QVERIFY2(document.is_object(), err.constData());
        bool seen = false;
        for (const Json &entry : document["services"]) {
            if (entry["service"] != "T")
                continue;
            seen = true;
            const QString named = entry["failure"].is_string()
                                      ? QString::fromStdString(entry["failure"].get<std::string>())
                                      : QString();
            QCOMPARE(named, failure);
        }
        QVERIFY2(seen, out.constData());

        QFile peakFile(home.filePath(QStringLiteral("peak")));
        QVERIFY(peakFile.open(QIODevice::ReadOnly));
        const qint64 peakKiB = peakFile.readAll().toLongLong();
        qInfo("peak resident size: %lld KiB", peakKiB);
        QVERIFY(peakKiB > 0);
#if !defined(__SANITIZE_ADDRESS__)
        // A sanitizer's shadow memory would count against the budget. The program itself needs
        // about 34 MiB; the body up to the limit, and what Qt's network thread has read ahead
        // while the reader catches up (several MiB more on a busy machine), come on top.
        QVERIFY2(peakKiB < 128 * 1024, qPrintable(QString::number(peakKiB)));
#endif
    }
};

QTEST_GUILESS_MAIN(TestAnswerMemory)
#include "tst_answer_memory.moc"
