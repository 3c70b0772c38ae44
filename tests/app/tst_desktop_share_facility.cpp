/*
 * Tests that sharing a report puts the whole text on the clipboard and then opens one mailto
 * address whose query carries only the subject and a fixed body telling the reader to paste. Each
 * case builds a DesktopShareFacility from a RecordingUrlOpener, whose opened list records every
 * address handed to it, and may also pass a copier function. share returns a ShareOutcome, and its
 * copied and sendOffered flags are checked against what the copier and opener saw. The mail step
 * depends on the copy: when the copy is refused, no address is opened.
 */
#include "desktop_share_facility.h"
#include "recording_url_opener.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <QUrlQuery>

namespace {

// An opener that finds no program for the address.
class RefusingUrlOpener : public RecordingUrlOpener {
public:
    // Still records the address in opened, so the test can see that the attempt was made, but
    // reports that no program took it.
    bool openUrl(const QUrl &url) override
    {
        RecordingUrlOpener::openUrl(url);
        return false;
    }
};

// A report of the size a month of orders gives.
QString longReport()
{
    QString text;
    // 800 lines of roughly forty characters make a text tens of kilobytes long. That is far past
    // the 1000-byte bound share checks on the encoded address, so any body carrying the report
    // would fail that check.
    for (int i = 0; i < 800; ++i)
        text += QStringLiteral("Chuyến %1: 45.000 đ & phí + 1 # ghi chú\n").arg(i);
    return text;
}

} // namespace

class TestDesktopShareFacility : public QObject {
    Q_OBJECT

private slots:
    void share_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("subject");

        QTest::newRow("plain") << "Tổng: 120.000 đ"
                               << "Check vexacorp [26/02 -> 25/03]";
        // Each character here has a meaning inside a URL query. The subject itself contains
        // "&subject=", which must stay part of one value.
        QTest::newRow("query delimiters and plus") << "a & b = c + d # e ? f / g ; h % i"
                                                   << "x&subject=y+z#w";
        QTest::newRow("line breaks and Vietnamese letters")
            << "Đặt xe: 2 chuyến\nGiao hàng: 1 đơn\r\n\nĂn uống: 0 đơn\n"
            << "Kết quả\ntháng";
        // An empty report is still copied and still offered by mail. Its size of 0 skips the check
        // that the body does not contain the text.
        QTest::newRow("empty report") << ""
                                      << "Check vexacorp [26/01 -> 25/02]";
        QTest::newRow("month of orders") << longReport() << "Check vexacorp [26/02 -> 25/03]";
    }

    // The whole report on the clipboard; the mail message carries the subject and a line that
    // says to paste, never the report.
    void share()
    {
        QFETCH(QString, text);
        QFETCH(QString, subject);

        QStringList copied;
        auto opener = std::make_shared<RecordingUrlOpener>();
        DesktopShareFacility facility(opener, [&copied](const QString &value) {
            copied.append(value);
            return true;
        });
        const ShareOutcome outcome = facility.share(text, subject);

        QVERIFY(outcome.copied);
        QVERIFY(outcome.sendOffered);
        QCOMPARE(copied, QStringList{text});
        QCOMPARE(opener->opened.size(), 1);

        // What a mail handler receives is the encoded form.
        const QByteArray encoded = opener->opened[0].toEncoded();
        QVERIFY2(encoded.startsWith("mailto:?"), encoded.constData());
        // Only the part after the first '?' is checked, so the colon of the scheme is allowed.
        const QByteArray query = encoded.mid(encoded.indexOf('?') + 1);
        // A bare '+' is read as a space by form decoders, and a bare '#' would end the query and
        // start a fragment. Spaces and line breaks are not valid in an encoded URL, so each of
        // these must appear percent-encoded.
        for (const char bare : {'+', '#', ' ', '\n'})
            QVERIFY2(!query.contains(bare), encoded.constData());
        QVERIFY2(encoded.size() < 1000, encoded.constData());

        // Decoding from the encoded bytes repeats what a mail handler does. Exactly two items
        // shows that the "&subject=" inside the subject did not split off into a third item.
        const QUrlQuery decoded(QUrl::fromEncoded(encoded));
        QCOMPARE(decoded.queryItems().size(), 2);
        QCOMPARE(decoded.queryItemValue("subject", QUrl::FullyDecoded), subject);
        QCOMPARE(decoded.queryItemValue("body", QUrl::FullyDecoded),
                 DesktopShareFacility::mailBody());
        // A short text, such as the empty report, is trivially contained in any body, so only
        // reports longer than 20 characters are checked for absence.
        if (text.size() > 20)
            QVERIFY(!decoded.queryItemValue("body", QUrl::FullyDecoded).contains(text));
    }

    void outcomes_data()
    {
        QTest::addColumn<bool>("copies");
        QTest::addColumn<bool>("mailOpens");
        QTest::addColumn<int>("offers");

        QTest::newRow("copied, mail opened") << true << true << 1;
        QTest::newRow("copied, no mail program") << true << false << 1;
        // A message saying to paste would point at nothing.
        QTest::newRow("clipboard refused") << false << true << 0;
    }

    void outcomes()
    {
        QFETCH(bool, copies);
        QFETCH(bool, mailOpens);
        QFETCH(int, offers);

        std::shared_ptr<RecordingUrlOpener> opener;
        if (mailOpens)
            opener = std::make_shared<RecordingUrlOpener>();
        else
            opener = std::make_shared<RefusingUrlOpener>();
        // The copier ignores the text and just answers the row's copies flag, so a refused
        // clipboard can be played without a real one.
        DesktopShareFacility facility(opener, [copies](const QString &) { return copies; });
        const ShareOutcome outcome = facility.share(longReport(), QStringLiteral("Check"));

        QCOMPARE(outcome.copied, copies);
        // sendOffered needs both the copy and the opener's acceptance. With a refused copy the
        // opener is never called, so offers is 0 even when mail would open.
        QCOMPARE(outcome.sendOffered, copies && mailOpens);
        QCOMPARE(opener->opened.size(), offers);
    }

    // Without a copier given, the application's clipboard holds the report.
    void copiesToTheApplicationClipboard()
    {
        auto opener = std::make_shared<RecordingUrlOpener>();
        // With only the opener given, the facility copies to QGuiApplication's clipboard, which
        // needs the application object that QTEST_MAIN builds.
        DesktopShareFacility facility(opener);
        const QString text = longReport();

        QVERIFY(facility.share(text, QStringLiteral("Check")).copied);
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
    }
};

QTEST_MAIN(TestDesktopShareFacility)
#include "tst_desktop_share_facility.moc"
