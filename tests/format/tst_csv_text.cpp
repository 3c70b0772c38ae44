#include "csv_text.h"

#include <QTest>

class TestCsvText : public QObject {
    Q_OBJECT

private slots:
    void field_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written");

        QTest::newRow("plain") << "Bếp Nhà" << "Bếp Nhà";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("comma") << "1 Nguyễn Huệ, Q.1" << "\"1 Nguyễn Huệ, Q.1\"";
        QTest::newRow("quote doubled") << "Quán \"Ngon\"" << "\"Quán \"\"Ngon\"\"\"";
        QTest::newRow("line break") << "tầng 2\ncửa sau" << "\"tầng 2\ncửa sau\"";
        QTest::newRow("carriage return") << "a\rb" << "\"a\rb\"";
        QTest::newRow("leading blank kept") << " 9 Pasteur" << "\" 9 Pasteur\"";
        QTest::newRow("semicolon needs nothing") << "a;b" << "a;b";
    }

    void field()
    {
        QFETCH(QString, text);
        QTEST(CsvText::field(text), "written");
    }

    void documentStartsWithAByteOrderMarkAndEndsLinesWithCrLf()
    {
        const QByteArray written =
            CsvText::document({"service", "amount"}, {{"Giao đồ ăn", "52000.5"}, {"a,b", "1"}});
        QCOMPARE(written,
                 QByteArray("\xEF\xBB\xBF") +
                     QStringLiteral("service,amount\r\nGiao đồ ăn,52000.5\r\n\"a,b\",1\r\n")
                         .toUtf8());
    }
};

QTEST_GUILESS_MAIN(TestCsvText)
#include "tst_csv_text.moc"
