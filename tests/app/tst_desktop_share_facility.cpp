#include "desktop_share_facility.h"
#include "recording_url_opener.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <QUrlQuery>

class TestDesktopShareFacility : public QObject {
    Q_OBJECT

private slots:
    void share_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("subject");

        QTest::newRow("plain") << "Tổng: 120.000 đ"
                               << "Check vexacorp [26/02 -> 25/03]";
        QTest::newRow("query delimiters and plus") << "a & b = c + d # e ? f / g ; h % i"
                                                   << "x&subject=y+z#w";
        QTest::newRow("line breaks and Vietnamese letters")
            << "Đặt xe: 2 chuyến\nGiao hàng: 1 đơn\r\n\nĂn uống: 0 đơn\n"
            << "Kết quả\ntháng";
        QTest::newRow("empty report") << ""
                                      << "Check vexacorp [26/01 -> 25/02]";
    }

    void share()
    {
        QFETCH(QString, text);
        QFETCH(QString, subject);

        auto opener = std::make_shared<RecordingUrlOpener>();
        DesktopShareFacility facility(opener);
        facility.share(text, subject);

        QCOMPARE(QGuiApplication::clipboard()->text(), text);
        QCOMPARE(opener->opened.size(), 1);

        // What a mail handler receives is the encoded form.
        const QByteArray encoded = opener->opened[0].toEncoded();
        QVERIFY2(encoded.startsWith("mailto:?"), encoded.constData());
        const QByteArray query = encoded.mid(encoded.indexOf('?') + 1);
        for (const char bare : {'+', '#', ' ', '\n'})
            QVERIFY2(!query.contains(bare), encoded.constData());

        const QUrlQuery decoded(QUrl::fromEncoded(encoded));
        QCOMPARE(decoded.queryItems().size(), 2);
        QCOMPARE(decoded.queryItemValue("subject", QUrl::FullyDecoded), subject);
        QCOMPARE(decoded.queryItemValue("body", QUrl::FullyDecoded), text);
    }
};

QTEST_MAIN(TestDesktopShareFacility)
#include "tst_desktop_share_facility.moc"
