/*
 * Checks ServiceClient::_parseError against a table of JSON answers, where each row gives the
 * error text expected or a null string when the answer must count as no error. The rows set an
 * order of checks. Token codes 401 and 101 give the access-token text even when a message is
 * present. A fixed set of codes then means success. After that comes the first non-blank value of
 * message, error and msg, and last the whole answer as compact JSON. A whole-number flag takes the
 * place of code, while a fractional or unreadable flag falls back to code.
 */
#include "json.h"
#include "service_client.h"

#include <QTest>

class TestServiceClientRule : public QObject {
    Q_OBJECT

private slots:
    void parseError_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("expected"); // null: the answer is no error

        QTest::newRow("token code wins over a message")
            << QByteArray(R"({"code":401,"message":"Phiên đã hết hạn"})")
            << QStringLiteral("Access token không hợp lệ");
        QTest::newRow("token code 101 in flag")
            << QByteArray(R"({"flag":101})") << QStringLiteral("Access token không hợp lệ");
        QTest::newRow("token code as a text")
            << QByteArray(R"({"code":"401"})") << QStringLiteral("Access token không hợp lệ");

        // Each of these codes gives no error even with a message present, so the code is checked
        // before any message is read.
        for (const int code : {140, 143, 407, 115, 416, 173})
            QTest::addRow("accepted code %d", code)
                << QByteArray(R"({"code":)" + QByteArray::number(code) + R"(,"message":"x"})")
                << QString();
        QTest::newRow("accepted flag as a text of digits")
            << QByteArray(R"({"flag":"143"})") << QString();
        QTest::newRow("fractional flag falls back to code")
            << QByteArray(R"({"flag":143.0,"code":143})") << QString();
        // 143.0 is not a whole number and no code follows, so the code counts as 0 and the answer
        // text itself becomes the error.
        QTest::newRow("fractional flag without code gives code 0")
            << QByteArray(R"({"flag":143.0})") << QStringLiteral(R"({"flag":143.0})");
        QTest::newRow("unreadable flag falls back to code")
            << QByteArray(R"({"flag":"abc","code":143})") << QString();
        // Flag 200 replaces code 143, so the accepted code is never seen; with no message, the
        // dumped answer is the error.
        QTest::newRow("whole-number flag hides code")
            << QByteArray(R"({"flag":200,"code":143})")
            << QStringLiteral(R"({"flag":200,"code":143})");

        QTest::newRow("no code: message")
            << QByteArray(R"({"message":"Sai mã PIN"})") << QStringLiteral("Sai mã PIN");
        // A message made only of whitespace counts as blank, so the check moves on to error.
        QTest::newRow("blank message: error")
            << QByteArray(R"({"message":"  \t","error":"Lỗi hệ thống"})")
            << QStringLiteral("Lỗi hệ thống");
        QTest::newRow("blank message and error: msg")
            << QByteArray(R"({"message":"","error":" ","msg":"Thử lại sau"})")
            << QStringLiteral("Thử lại sau");
        // A numeric message is turned into its decimal text rather than skipped, and 500 is
        // neither a token code nor an accepted one.
        QTest::newRow("message as a number")
            << QByteArray(R"({"code":500,"message":404})") << QStringLiteral("404");
        QTest::newRow("data only: the answer itself")
            << QByteArray(R"({"data":[]})") << QStringLiteral(R"({"data":[]})");
        // The nested note is not taken as a message, because only top-level keys are read; the
        // answer itself is the error.
        QTest::newRow("other code with data and no message")
            << QByteArray(R"({"code":200,"data":{"total":1,"note":"Đã xong"}})")
            << QStringLiteral(R"({"code":200,"data":{"total":1,"note":"Đã xong"}})");
        QTest::newRow("empty object") << QByteArray("{}") << QStringLiteral("{}");
    }

    void parseError()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, expected);
        const auto error = ServiceClient::_parseError(QStringLiteral("api/any"), Json::parse(answer));
        // A null expected string demands no error, while any non-null string, even an empty one,
        // demands an error with exactly that text.
        QCOMPARE(error.has_value(), !expected.isNull());
        if (error)
            QCOMPARE(*error, expected);
    }
};

QTEST_GUILESS_MAIN(TestServiceClientRule)
#include "tst_service_client_rule.moc"
