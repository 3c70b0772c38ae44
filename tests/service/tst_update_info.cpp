/*
 * Tests UpdateInfo parsing and link choice, ApiService::decodeBody's charset handling, and a whole
 * getUpdateInfo call against a StandInService server. fromJson must throw RecordError when
 * download_links is missing, null or not an object, and it reads other missing or null values as
 * the text "null". decodeBody honours the utf-8, Latin-1 and ASCII names in the Content-Type
 * charset, falls back to Latin-1 otherwise, and throws ServiceError on bytes the charset cannot
 * hold. Each getUpdateInfo row serves one canned answer, then checks the failure flag, the notes
 * and that exactly one GET was sent.
 */
#include "api_service.h"
#include "json.h"
#include "session_record.h"
#include "service_client.h"
#include "service_test_support.h"
#include "stand_in_service.h"
#include "update_info.h"

#include <QTest>

// Lets Fault values be stored in QTest data columns.
Q_DECLARE_METATYPE(StandInService::Fault)

namespace {

// Each getUpdateInfo row installs its canned answer under this path.
const QString updatePath = QStringLiteral("app/latest.json");

} // namespace

class TestUpdateInfo : public QObject {
    Q_OBJECT

private slots:
    void fromJson_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QStringList>("expected"); // version, android, mac, notes

        const Json whole = {
            {"lastest_version", "23.12.1"},
            {"notes", "Sửa lỗi"},
            {"download_links", {{"android", "https://a/app.apk"}, {"mac", "https://m/app.dmg"}}}};
        QTest::newRow("whole document")
            << QByteArray::fromStdString(whole.dump()) << false
            << QStringList{"23.12.1", "https://a/app.apk", "https://m/app.dmg", "Sửa lỗi"};
        // Numbers become their decimal text, 37 and 3.7, and an empty download_links gives "null"
        // for both links.
        QTest::newRow("numbers as their decimal text")
            << QByteArray(R"({"lastest_version": 37, "notes": 3.7, "download_links": {}})") << false
            << QStringList{"37", "null", "null", "3.7"};
        // Absent and null values give the four-letter text "null", not an empty string.
        QTest::newRow("missing and null values read as null")
            << QByteArray(R"({"notes": null, "download_links": {"android": "x"}})") << false
            << QStringList{"null", "x", "null", "null"};
        // download_links is the one required key: without it fromJson throws even though a version
        // is present.
        QTest::newRow("no download_links")
            << QByteArray(R"({"lastest_version": "1"})") << true << QStringList();
        QTest::newRow("null download_links")
            << QByteArray(R"({"download_links": null})") << true << QStringList();
        QTest::newRow("download_links not an object")
            << QByteArray(R"({"download_links": ["x"]})") << true << QStringList();
    }

    void fromJson()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, fails);
        QFETCH(QStringList, expected);

        try {
            const UpdateInfo updateInfo = UpdateInfo::fromJson(Json::parse(json.toStdString()));
            // Reached only when fromJson returned, so a row marked to fail stops here.
            QVERIFY(!fails);
            QCOMPARE((QStringList{updateInfo.latestVersion, updateInfo.androidLink, updateInfo.macLink,
                                  updateInfo.notes}),
                     expected);
        } catch (const RecordError &) {
            // Only RecordError counts as the expected failure; any other exception escapes and
            // fails the test.
            QVERIFY(fails);
        }
    }

    void getLinkDownload_data()
    {
        QTest::addColumn<QString>("productType");
        QTest::addColumn<QString>("link");

        QTest::newRow("android") << "android"
                                 << "https://a/app.apk";
        QTest::newRow("macos") << "macos"
                               << "https://m/app.dmg";
        // osx maps to the mac link just as macos does.
        QTest::newRow("osx, the older name") << "osx"
                                             << "https://m/app.dmg";
        // Every other product type, windows included, gets an empty string.
        QTest::newRow("windows") << "windows"
                                 << "";
        QTest::newRow("linux distribution") << "debian"
                                            << "";
        QTest::newRow("ios") << "ios"
                             << "";
    }

    void getLinkDownload()
    {
        QFETCH(QString, productType);
        QFETCH(QString, link);

        UpdateInfo updateInfo;
        updateInfo.androidLink = QStringLiteral("https://a/app.apk");
        updateInfo.macLink = QStringLiteral("https://m/app.dmg");
        QCOMPARE(updateInfo.getLinkDownload(productType), link);
    }

    void decodeBody_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("text");

        // The same UTF-8 bytes are reused, so these rows differ only in their Content-Type.
        const QByteArray vietnamese = QStringLiteral("Cập nhật").toUtf8();
        QTest::newRow("utf-8") << vietnamese << "application/json; charset=utf-8" << false
                               << "Cập nhật";
        // The charset parameter is matched without regard to case, and the quotes around its value
        // are removed.
        QTest::newRow("charset name in capitals, quoted")
            << vietnamese << "application/json;Charset=\"UTF-8\"" << false << "Cập nhật";
        // Without a charset the bytes are read as Latin-1, so each byte of a multi-byte letter
        // becomes a separate character.
        QTest::newRow("no charset is Latin-1")
            << vietnamese << "application/json" << false << QString::fromLatin1(vietnamese);
        QTest::newRow("no content type is Latin-1")
            << vietnamese << "" << false << QString::fromLatin1(vietnamese);
        QTest::newRow("unknown charset is Latin-1")
            << vietnamese << "text/plain; charset=windows-1258" << false
            << QString::fromLatin1(vietnamese);
        // Byte 0xE9 is é in Latin-1, so the four bytes decode to café.
        QTest::newRow("iso-8859-1")
            << QByteArray("caf\xe9") << "text/plain; charset=iso-8859-1" << false << "café";
        QTest::newRow("latin-1") << QByteArray("caf\xe9") << "text/plain; charset=latin-1" << false
                                 << "café";
        QTest::newRow("us-ascii") << QByteArray("{}") << "application/json; charset=us-ascii"
                                  << false << "{}";
        // 0xE9 is above 127, so an ASCII charset rejects the body.
        QTest::newRow("byte above 127 in ascii")
            << QByteArray("caf\xe9") << "text/plain; charset=ascii" << true << "";
        // 0xE9 opens a multi-byte UTF-8 sequence that '!' cannot continue, so the body is
        // malformed.
        QTest::newRow("malformed utf-8")
            << QByteArray("caf\xe9!") << "application/json; charset=utf-8" << true << "";
    }

    void decodeBody()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, contentType);
        QFETCH(bool, fails);
        QFETCH(QString, text);

        try {
            // If a failing row decodes without throwing, this compare against the empty text fails
            // before the check on fails is reached.
            QCOMPARE(ApiService::decodeBody(body, contentType), text);
            QVERIFY(!fails);
        } catch (const ServiceError &) {
            QVERIFY(fails);
        }
    }

    void getUpdateInfo_data()
    {
        QTest::addColumn<StandInService::Fault>("answer");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("notes");

        const QByteArray escaped =
            R"({"lastest_version": "24.1.0", "notes": "C\u1eadp nh\u1eadt", "download_links": {}})";
        const QByteArray plain = QStringLiteral(R"({"lastest_version": "24.1.0",
            "notes": "Cập nhật", "download_links": {"android": "a", "mac": "m"}})")
                                     .toUtf8();
        using Fault = StandInService::Fault;
        QTest::newRow("utf-8 document")
            << Fault::raw(200, plain, "application/json; charset=utf-8") << false << "Cập nhật";
        QTest::newRow("no charset, escaped letters come through")
            << Fault::raw(200, escaped, "application/json") << false << "Cập nhật";
        // With no charset the raw UTF-8 bytes reach the JSON parser as Latin-1 text, which gives
        // the garbled notes expected here.
        QTest::newRow("no charset, raw utf-8 letters read as Latin-1")
            << Fault::raw(200, plain, "application/json") << false
            << QString::fromLatin1(QStringLiteral("Cập nhật").toUtf8());
        // A 404 status does not make the call fail when the body is a readable update document.
        QTest::newRow("error status with a document is still read")
            << Fault::raw(404, plain, "application/json; charset=utf-8") << false << "Cập nhật";
        // The body is valid JSON, so the failure comes from the missing download_links.
        QTest::newRow("no download_links")
            << Fault::raw(200, R"({"lastest_version": "24.1.0"})") << true << "";
        QTest::newRow("not JSON") << Fault::raw(200, "<html></html>", "text/html") << true << "";
        QTest::newRow("JSON but not an object") << Fault::raw(200, "[1]") << true << "";
        // The server never answers, so the client's transfer timeout decides the outcome.
        QTest::newRow("no answer within the transfer timeout") << Fault::noAnswer() << true << "";
    }

    void getUpdateInfo()
    {
        QFETCH(StandInService::Fault, answer);
        QFETCH(bool, fails);
        QFETCH(QString, notes);

        StandInService standIn;
        standIn.listen(0);
        standIn.injectFault(updatePath, answer);
        // Only the row without an answer waits for the timeout.
        const bool silent = answer.kind == StandInService::Fault::Kind::NoAnswer;
        // The 300 ms timeout keeps the silent row short; every other row uses the default
        // timeouts.
        StandInClient client(standIn,
                             silent ? timeouts(std::chrono::milliseconds(300)) : timeouts());

        const Outcome<UpdateInfo> outcome = outcomeOf(client.api.getUpdateInfo());

        QCOMPARE(outcome.failed, fails);
        if (!fails)
            QCOMPARE(outcome.value->notes, notes);
        const auto requests = standIn.requests();
        // Every row, including the timeout, leads to exactly one request, so getUpdateInfo makes
        // no second attempt.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().method, QStringLiteral("GET"));
    }
};

QTEST_GUILESS_MAIN(TestUpdateInfo)
#include "tst_update_info.moc"
