/*
 * Checks PhoneNumber::national, which turns typed text into a ten-digit national number starting
 * with 0 or gives nullopt. Also checks PhoneNumber::mayBecomeNumber, which says whether text still
 * being typed can grow into an accepted number. Accepted forms are the national one, or the
 * country code 84, with or without a leading plus, standing in for the trunk 0. Blanks, dots and
 * hyphens may separate digits, and the subscriber part must not begin with 0.
 */
#include "phone_number.h"

#include <QTest>

class TestPhoneNumber : public QObject {
    Q_OBJECT

private slots:
    void national_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected"); // null: not a phone number

        const QString number = QStringLiteral("0901234567");
        QTest::newRow("national form as it is") << "0901234567" << number;
        QTest::newRow("with +84") << "+84901234567" << number;
        QTest::newRow("with 84") << "84901234567" << number;
        QTest::newRow("national, spaces") << "090 123 4567" << number;
        QTest::newRow("national, dots") << "0901.234.567" << number;
        QTest::newRow("national, hyphens") << "090-123-4567" << number;
        QTest::newRow("+84, spaces") << "+84 90 123 45 67" << number;
        QTest::newRow("+84, dots") << "+84.901.234.567" << number;
        QTest::newRow("84, spaces") << "84 901 234 567" << number;
        QTest::newRow("space after the plus") << "+ 84901234567" << number;
        QTest::newRow("blanks around, a tab inside") << "  0901\t234567 " << number;
        // A no-break space counts as a separator, like an ordinary blank.
        QTest::newRow("no-break space inside") << QString::fromUtf8("0901\u00a0234567") << number;
        QTest::newRow("another number of the same shape") << "0912345678"
                                                          << "0912345678";
        // This text starts with the trunk 0, so the 84 after it belongs to the subscriber and is
        // kept.
        QTest::newRow("national number whose subscriber starts with 84")
            << "0841234567"
            << "0841234567";

        QTest::newRow("empty") << "" << QString();
        QTest::newRow("blanks only") << "   " << QString();
        QTest::newRow("a letter") << "09012345a7" << QString();
        QTest::newRow("letters only") << "abc" << QString();
        QTest::newRow("one digit short") << "090123456" << QString();
        QTest::newRow("one digit too many") << "09012345678" << QString();
        QTest::newRow("+84, one digit short") << "+8490123456" << QString();
        // The country code replaces the trunk 0, so a 0 after +84 makes the number one digit too
        // long.
        QTest::newRow("+84 then the trunk zero") << "+840901234567" << QString();
        QTest::newRow("subscriber starting with zero") << "0012345678" << QString();
        QTest::newRow("84 form starting with zero") << "84012345678" << QString();
        QTest::newRow("nine digits, no prefix") << "901234567" << QString();
        QTest::newRow("plus before a national number") << "+0901234567" << QString();
        QTest::newRow("other country code") << "+85901234567" << QString();
        QTest::newRow("plus inside") << "84+901234567" << QString();
        QTest::newRow("two pluses") << "++84901234567" << QString();
        QTest::newRow("parentheses") << "(090) 1234567" << QString();
        // Only ASCII digits count.
        QTest::newRow("digits of another script")
            << QString::fromUtf8("٠٩٠١٢٣٤٥٦٧") << QString();
        QTest::newRow("the old client's mangled form") << "+84+8491234567" << QString();
    }

    void national()
    {
        QFETCH(QString, typed);
        QFETCH(QString, expected);

        const std::optional<QString> number = PhoneNumber::national(typed);
        // A null expected string marks a row that must give nullopt; the text is compared only
        // when a value came back.
        QCOMPARE(number.has_value(), !expected.isNull());
        if (number)
            QCOMPARE(*number, expected);
    }

    void mayBecomeNumber_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("expected");

        // The empty text and a lone plus are still possible starts. The last row has twelve
        // digits, one more than the longest accepted form.
        QTest::newRow("nothing yet") << "" << true;
        QTest::newRow("a first digit") << "0" << true;
        QTest::newRow("a plus alone") << "+" << true;
        QTest::newRow("half a number with separators") << "+84 90.12" << true;
        QTest::newRow("a whole number") << "84901234567" << true;
        QTest::newRow("a letter") << "090a" << false;
        QTest::newRow("a plus after a digit") << "0+" << false;
        QTest::newRow("more digits than any form") << "849012345678" << false;
    }

    void mayBecomeNumber()
    {
        QFETCH(QString, typed);
        QFETCH(bool, expected);
        QCOMPARE(PhoneNumber::mayBecomeNumber(typed), expected);
    }
};

// Runs the tests without creating any application object.
QTEST_APPLESS_MAIN(TestPhoneNumber)
#include "tst_phone_number.moc"
