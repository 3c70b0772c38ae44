/*
 * Tests SessionRecord's JSON form: the key order and value kinds toJson writes, what fromJson
 * accepts and rejects, and the rules for equality and hashing. Fields are compared through
 * fieldsOf, which turns optional text into quoted strings or the word absent, so a missing value
 * and an empty one stay distinct. The cap is written under maxVazaZoro and defaults to 2000000.0
 * when it is missing or null. A present cap must be a floating-point JSON number, so 1500000.0 is
 * read but 1500000 is not. A value of the wrong JSON kind makes fromJson throw RecordError.
 */
#include "json.h"
#include "session_record.h"

#include <QTest>

using Fields = QStringList; // flavor, phone, selectedService, then the user's name, id and token

namespace {

// Present text is wrapped in quotes and a missing value shows as absent, so an empty string
// appears as "" and stays different from absent.
QString show(const std::optional<QString> &text)
{
    return text ? QStringLiteral("\"%1\"").arg(*text) : QStringLiteral("absent");
}

// Gives three entries for a record without userInfo and six for one with it; userId is plain text,
// so it goes in unquoted.
Fields fieldsOf(const SessionRecord &config)
{
    Fields fields{show(config.flavor), show(config.phone), show(config.selectedService)};
    if (config.userInfo)
        fields << show(config.userInfo->userName) << config.userInfo->userId << show(config.userInfo->accessToken);
    return fields;
}

SessionRecord read(const char *text)
{
    return SessionRecord::fromJson(Json::parse(text));
}

} // namespace

class TestSessionRecord : public QObject {
    Q_OBJECT

private slots:
    void writesKeysInOrder_data()
    {
        QTest::addColumn<SessionRecord>("config");
        QTest::addColumn<QString>("expected");

        // Defaults: flavor "qa", cap 2000000.0 and null for everything else. The keys always come
        // in the order flavor, userInfo, phone, maxVazaZoro, selectedService.
        QTest::newRow("defaults") << SessionRecord{}
                                  << R"({"flavor":"qa","userInfo":null,"phone":null,"maxVazaZoro":2000000.0,)"
                                     R"("selectedService":null})";

        SessionRecord full;
        full.flavor = QStringLiteral("prod");
        full.userInfo = std::make_shared<UserRecord>(
            UserRecord{QStringLiteral("Nguyễn Văn An"), QStringLiteral("7"), QStringLiteral("tok")});
        full.phone = QStringLiteral("0901234567");
        // The .5 must survive writing, so the cap is not rounded.
        full.cap = 1500000.5;
        full.selectedService = QStringLiteral("P,F,T");
        // Inside userInfo the keys are written in the order user_name, access_token, user_id.
        QTest::newRow("every field") << full
                                     << R"({"flavor":"prod","userInfo":{"user_name":"Nguyễn Văn An",)"
                                        R"("access_token":"tok","user_id":"7"},"phone":"0901234567",)"
                                        R"("maxVazaZoro":1500000.5,"selectedService":"P,F,T"})";

        SessionRecord absentUserFields;
        absentUserFields.flavor.reset();
        // A userId holding the text "null" is written as a JSON string, while the absent name and
        // token become JSON null.
        absentUserFields.userInfo = std::make_shared<UserRecord>(UserRecord{std::nullopt, QStringLiteral("null"), {}});
        absentUserFields.cap = 3000000.0;
        // An empty selection is written as "" rather than null.
        absentUserFields.selectedService = QStringLiteral("");
        QTest::newRow("absent fields and empty selection")
            << absentUserFields
            << R"({"flavor":null,"userInfo":{"user_name":null,"access_token":null,"user_id":"null"},"phone":null,)"
               R"("maxVazaZoro":3000000.0,"selectedService":""})";
    }

    void writesKeysInOrder()
    {
        QFETCH(SessionRecord, config);
        QFETCH(QString, expected);
        // The dumped text is compared character by character, so the key order and the trailing .0
        // on the cap both matter.
        const std::string written = config.toJson().dump();
        QCOMPARE(QString::fromStdString(written), expected);

        // Round trip: reading the written text back must give the same fields and the same cap.
        const SessionRecord reread = SessionRecord::fromJson(Json::parse(written));
        QCOMPARE(fieldsOf(reread), fieldsOf(config));
        QCOMPARE(reread.cap, config.cap);
    }

    void reads_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Fields>("expected");
        QTest::addColumn<double>("cap");

        QTest::newRow("missing cap") << R"({"flavor":"prod","phone":"0901"})"
                                     << Fields{"\"prod\"", "\"0901\"", "absent"} << 2000000.0;
        // A null cap reads as the default, just like a missing one.
        QTest::newRow("null cap") << R"({"maxVazaZoro":null})" << Fields{"absent", "absent", "absent"} << 2000000.0;
        QTest::newRow("cap with fraction") << R"({"maxVazaZoro":1500000.0,"selectedService":""})"
                                           << Fields{"absent", "absent", "\"\""} << 1500000.0;
        QTest::newRow("empty object") << "{}" << Fields{"absent", "absent", "absent"} << 2000000.0;
        // A numeric flavor is accepted and kept as its text "5", while a numeric phone is
        // rejected.
        QTest::newRow("flavor in its text form") << R"({"flavor":5})" << Fields{"\"5\"", "absent", "absent"}
                                                 << 2000000.0;
        // A numeric user_id 7 becomes the text "7".
        QTest::newRow("numeric user_id") << R"({"userInfo":{"user_name":"An","user_id":7}})"
                                         << Fields{"absent", "absent", "absent", "\"An\"", "7", "absent"} << 2000000.0;
        // A missing user_id reads as the text "null", which fieldsOf shows without quotes.
        QTest::newRow("missing user_id") << R"({"userInfo":{"access_token":"tok"}})"
                                         << Fields{"absent", "absent", "absent", "absent", "null", "\"tok\""}
                                         << 2000000.0;
        QTest::newRow("null user_id") << R"({"userInfo":{"user_id":null}})"
                                      << Fields{"absent", "absent", "absent", "absent", "null", "absent"} << 2000000.0;
        // A null userInfo gives no user, so fieldsOf returns only three entries.
        QTest::newRow("null userInfo") << R"({"userInfo":null,"phone":"0901"})"
                                       << Fields{"absent", "\"0901\"", "absent"} << 2000000.0;
    }

    void reads()
    {
        QFETCH(QString, text);
        QFETCH(Fields, expected);
        QFETCH(double, cap);
        const SessionRecord config = read(qPrintable(text));
        QCOMPARE(fieldsOf(config), expected);
        QCOMPARE(config.cap, cap);
    }

    void numericUserIdIsWrittenAsText()
    {
        // An id read in as a number is written back as a string, and the missing name and token
        // are written as null.
        const SessionRecord config = read(R"({"userInfo":{"user_id":7}})");
        QCOMPARE(QString::fromStdString(config.toJson()["userInfo"].dump()),
                 R"({"user_name":null,"access_token":null,"user_id":"7"})");
    }

    void wrongKindIsUnreadable_data()
    {
        QTest::addColumn<QString>("text");
        // A number without a fraction part is the wrong kind for the cap.
        QTest::newRow("whole-number cap") << R"({"maxVazaZoro":1500000})";
        QTest::newRow("cap as text") << R"({"maxVazaZoro":"2000000.0"})";
        QTest::newRow("phone as number") << R"({"phone":901234567})";
        QTest::newRow("selection as list") << R"({"selectedService":["T","P"]})";
        QTest::newRow("userInfo as text") << R"({"userInfo":"An"})";
        QTest::newRow("user_name as number") << R"({"userInfo":{"user_name":1,"user_id":"7"}})";
        QTest::newRow("access_token as object") << R"({"userInfo":{"access_token":{},"user_id":"7"}})";
        // The top level must be an object.
        QTest::newRow("record as list") << "[]";
    }

    void wrongKindIsUnreadable()
    {
        QFETCH(QString, text);
        QVERIFY_THROWS_EXCEPTION(RecordError, read(qPrintable(text)));
    }

    void equalityAndHash_data()
    {
        QTest::addColumn<SessionRecord>("a");
        QTest::addColumn<SessionRecord>("b");
        QTest::addColumn<bool>("equal");

        const auto user = std::make_shared<UserRecord>(UserRecord{QStringLiteral("An"), QStringLiteral("7"), {}});
        SessionRecord base;
        base.userInfo = user;
        base.phone = QStringLiteral("0901");

        // The cap and selectedService take no part in ==, so changing both keeps the records
        // equal.
        SessionRecord otherCapAndSelection = base;
        otherCapAndSelection.cap = 1.5;
        otherCapAndSelection.selectedService = QStringLiteral("F");
        QTest::newRow("cap and selection take no part") << base << otherCapAndSelection << true;

        SessionRecord sameFieldsOtherUser = base;
        // The copied user has the same fields but sits behind a new shared_ptr, and users compare
        // by pointer, so the records differ.
        sameFieldsOtherUser.userInfo = std::make_shared<UserRecord>(*user);
        QTest::newRow("users compare by identity") << base << sameFieldsOtherUser << false;

        SessionRecord otherPhone = base;
        otherPhone.phone = QStringLiteral("0902");
        QTest::newRow("phone differs") << base << otherPhone << false;

        SessionRecord absentFlavor = base;
        absentFlavor.flavor.reset();
        QTest::newRow("absent flavor differs from a flavor") << base << absentFlavor << false;

        SessionRecord emptyPhone = base;
        emptyPhone.phone = QStringLiteral("");
        SessionRecord absentPhone = base;
        absentPhone.phone.reset();
        QTest::newRow("empty phone differs from absent") << emptyPhone << absentPhone << false;
    }

    void equalityAndHash()
    {
        QFETCH(SessionRecord, a);
        QFETCH(SessionRecord, b);
        QFETCH(bool, equal);
        QCOMPARE(a == b, equal);
        // Both orders are checked so that == is shown to be symmetric.
        QCOMPARE(b == a, equal);
        if (equal)
            QCOMPARE(qHash(a, 17), qHash(b, 17));
    }
};

QTEST_GUILESS_MAIN(TestSessionRecord)
#include "tst_session_record.moc"
