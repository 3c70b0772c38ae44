#include "app_shell.h"
#include "config_text.h"
#include "date_time_parser.h"
#include "double_parser.h"
#include "home_page_model.h"
#include "program_window.h"
#include "service_kind.h"
#include "service_row_model.h"
#include "session_storage.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>

Q_IMPORT_QML_PLUGIN(TallyvanePlugin)

namespace {

const QStringList allServices = {u"T"_qs, u"P"_qs, u"F"_qs};
const QString scanning = QStringLiteral("...Đang tính toán");

QString money(double amount)
{
    return DoubleParser::toVexaCurrencyFormat(amount);
}

// The program's window with the demo account's session stored and its token in the keychain: it
// opens on the allowance panel.
struct Panel : ProgramWindow {
    explicit Panel(const StandInService &standIn)
        : ProgramWindow(standIn,
                        QStringLiteral(R"({"userInfo":{"user_name":"%1","user_id":"%2"},)"
                                       R"("maxVazaZoro":1500000.0,"selectedService":"T,P,F"})")
                            .arg(StandInService::demoAccount().userName,
                                 StandInService::demoAccount().userId),
                        StandInService::demoAccount())
    {
    }

    bool signedIn() const
    {
        return shown() && QTest::qWaitFor([this] { return isShown("checkButton"); });
    }

    // "Check" pressed on screen; true once the run has ended and its overlay is gone.
    bool runToTheEnd() const
    {
        QSignalSpy ended(model()->bloc(), &MainBloc::totalChanged);
        click("checkButton");
        return (!ended.isEmpty() || ended.wait(60000)) &&
               QTest::qWaitFor([this] { return !isOpen("loadingOverlay"); });
    }

    ServiceRowModel *row(const QString &service) const
    {
        const QList<ServiceRowModel *> rows = window->findChildren<ServiceRowModel *>();
        for (ServiceRowModel *row : rows)
            if (row->service() == service)
                return row;
        return nullptr;
    }

    // A visible item showing `text` other than `besides`: an entry of an open drop-down.
    QQuickItem *visibleItemWithText(const QString &text, const QQuickItem *besides) const
    {
        QList<QQuickItem *> pending{window->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem *item = pending.takeFirst();
            if (!item->isVisible())
                continue;
            if (item != besides && item->property("text").toString() == text && item->width() > 0)
                return item;
            pending += item->childItems();
        }
        return nullptr;
    }

    double storedCap() const { return storedRecord().value("maxVazaZoro").toDouble(); }
    qsizetype saves() const { return store->writes.count("set " + SessionStorage::recordKey); }

    // Replaces the whole text of the cap field at once, as a paste does.
    void pasteCap(const QString &text) const
    {
        auto *field = find("maxCorpField")->property("field").value<QQuickItem *>();
        QVERIFY(field);
        field->forceActiveFocus();
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        if (text.isEmpty()) {
            QTest::keyClick(window, Qt::Key_Backspace);
            return;
        }
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(window, Qt::Key_V, Qt::ControlModifier);
    }
};

} // namespace

class TestAllowanceScreen : public QObject {
    Q_OBJECT

    StandInService _standIn;

    StandInService::Expected expected(const Panel &screen, const QString &service) const
    {
        const MainBloc *bloc = screen.model()->bloc();
        return _standIn.expected(service.at(0), bloc->periodStart(), bloc->periodEnd(),
                                 StandInService::demoAccount().userId);
    }

private slots:
    void initTestCase()
    {
        // Whole runs: every request and answer would drown the failures.
        QLoggingCategory::setFilterRules(QStringLiteral("tallyvane.*.debug=false"));
        AppShell::configure();
        _standIn.listen(0);
    }
    void init() { _standIn.reset(); }

    void aRunShowsEachRowAndTheResult_data()
    {
        QTest::addColumn<QString>("faulty"); // the service whose history fails; empty: none

        QTest::newRow("all three counted") << QString();
        QTest::newRow("parcel history cut off: the row and the result name it") << "P";
    }

    // The rows and the result block on screen say what the models say, and the figures are the
    // stand-in's own.
    void aRunShowsEachRowAndTheResult()
    {
        QFETCH(QString, faulty);
        if (!faulty.isEmpty())
            _standIn.injectFault(configText(serviceKind(faulty)->historyPath),
                                 StandInService::Fault::closeConnection(), 10);
        Panel screen(_standIn);
        QVERIFY(screen.signedIn());
        QVERIFY(!screen.isShown("resultBlock"));
        QVERIFY(screen.runToTheEnd());

        double sum = 0.0;
        for (const QString &code : allServices) {
            const ServiceRowModel *row = screen.row(code);
            QVERIFY(row);
            QCOMPARE(screen.text("status" + code), row->statusText());
            QVERIFY(!screen.isShown("progress" + code));
            const QQuickItem *status = screen.item("status" + code);
            QVERIFY(status);
            const QColor normal = screen.item("name" + code)->property("color").value<QColor>();
            if (code == faulty) {
                QVERIFY(screen.text("status" + code).startsWith(QStringLiteral("Lỗi: ")));
                QVERIFY(status->property("color").value<QColor>() != normal);
                QVERIFY(!screen.isShown("detailButton" + code));
                continue;
            }
            const StandInService::Expected figures = expected(screen, code);
            QCOMPARE(screen.text("status" + code),
                     figures.count > 0 ? QStringLiteral("=> %1 chuyến | ").arg(figures.count) +
                                             money(figures.total)
                                       : QStringLiteral("=> Chưa có chuyến nào"));
            QCOMPARE(status->property("color").value<QColor>(), normal);
            QCOMPARE(screen.isShown("detailButton" + code), figures.count > 0);
            sum += figures.total;
        }
        QCOMPARE(screen.text("totalText"), QStringLiteral("Tổng cộng đã dùng : ") + money(sum));
        QCOMPARE(screen.text("remainingText"),
                 QStringLiteral("Còn lại trong tháng : ") + money(1500000.0 - sum));
        QCOMPARE(screen.isShown("incompleteText"), !faulty.isEmpty());
        if (!faulty.isEmpty())
            QCOMPARE(screen.text("incompleteText"),
                     QStringLiteral("Chưa tính: Giao hàng (lỗi mạng)"));
        QVERIFY(screen.isShown("shareButton"));
        screen.expectNoQmlWarnings();
    }

    void rowsScanOneAfterAnother_data()
    {
        QTest::addColumn<QStringList>("clicks"); // tick boxes clicked before "Check"
        QTest::addColumn<QStringList>("visits");

        QTest::newRow("the stored selection") << QStringList() << allServices;
        QTest::newRow("T unticked and ticked again: last")
            << QStringList{"T", "T"} << QStringList{"P", "F", "T"};
        QTest::newRow("P unticked: left out") << QStringList{"P"} << QStringList{"T", "F"};
    }

    // Each selected row shows "...Đang tính toán" in turn, never two at once, in ticking order.
    void rowsScanOneAfterAnother()
    {
        QFETCH(QStringList, clicks);
        QFETCH(QStringList, visits);
        Panel screen(_standIn);
        QVERIFY(screen.signedIn());
        for (const QString &code : std::as_const(clicks))
            screen.click("tick" + code);
        QTRY_COMPARE(screen.model()->bloc()->services(), visits);

        QStringList started;
        int mostAtOnce = 0;
        // The status texts on screen, read each time a row's model announces a change: the
        // screen's binding, made first, has taken the new text by then.
        const auto look = [&] {
            int atOnce = 0;
            for (const QString &code : allServices) {
                if (screen.text("status" + code) != scanning)
                    continue;
                ++atOnce;
                if (!started.contains(code))
                    started.append(code);
            }
            mostAtOnce = std::max(mostAtOnce, atOnce);
        };
        for (const QString &code : allServices)
            connect(screen.row(code), &ServiceRowModel::statusChanged, this, look);
        QVERIFY(screen.runToTheEnd());

        QCOMPARE(started, visits);
        QCOMPARE(mostAtOnce, 1);
        for (const QString &code : allServices)
            QVERIFY(screen.text("status" + code) != scanning);
        screen.expectNoQmlWarnings();
    }

    // "Chi tiết" on the food row opens its orders, one card each in the history's order, and the
    // cards outlive a garbage collection: the screen holds the list it was given.
    void foodDetailOpensItsOrders()
    {
        Panel screen(_standIn);
        QVERIFY(screen.signedIn());
        QVERIFY(screen.runToTheEnd());
        const StandInService::Expected food = expected(screen, "F");
        QVERIFY(food.count > 1);

        screen.click("detailButtonF");
        QTRY_VERIFY(screen.isShown("detailScreen"));
        QQuickItem *detail = screen.item("detailScreen");
        QCOMPARE(detail->property("title").toString(), QStringLiteral("Giao đồ ăn"));
        QCOMPARE(screen.text("detailTotal"), QStringLiteral("Total : ") + money(food.total));
        screen.engine.collectGarbage();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QQuickItem *list = screen.item("detailList");
        QTRY_COMPARE(list->property("count").toInt(), food.count);

        // The cards made so far, top to bottom, are the first orders in order.
        const auto madeCards = [list] {
            QList<QQuickItem *> cards;
            const auto *content = list->property("contentItem").value<QQuickItem *>();
            for (QQuickItem *child : content->childItems())
                if (child->objectName() == QStringLiteral("detailCard"))
                    cards.append(child);
            return cards;
        };
        QList<QQuickItem *> cards;
        QTRY_VERIFY(!(cards = madeCards()).isEmpty());
        std::sort(cards.begin(), cards.end(),
                  [](const QQuickItem *a, const QQuickItem *b) { return a->y() < b->y(); });
        QVERIFY(cards.size() <= food.count);
        for (qsizetype i = 0; i < cards.size(); ++i)
            QCOMPARE(cards.at(i)->property("engagementText").toString(),
                     QStringLiteral("Enga/order Id : ") + food.ids.at(i));
        screen.expectNoQmlWarnings();
    }

    // Typing the cap stores each number as it grows; a text that is not a plain number changes
    // nothing, also when pasted whole.
    void capFieldStoresEachAcceptedNumber()
    {
        Panel screen(_standIn);
        QVERIFY(screen.signedIn());
        screen.pasteCap(QString());
        QCOMPARE(screen.storedCap(), 1500000.0);

        QList<double> stored;
        const qsizetype savesBefore = screen.saves();
        for (const QChar digit : QStringLiteral("1500000")) {
            QTest::keyClick(screen.window, digit.toLatin1());
            stored.append(screen.storedCap());
        }
        QCOMPARE(stored, (QList<double>{1, 15, 150, 1500, 15000, 150000, 1500000}));
        QCOMPARE(screen.saves(), savesBefore + 7);

        for (const QString &text :
             {u"1.500.000"_qs, u"abc"_qs, u"0x10"_qs, u"Infinity"_qs, QString()}) {
            const qsizetype saves = screen.saves();
            screen.pasteCap(text);
            QTRY_COMPARE(screen.find("maxCorpField")->property("text").toString(), text);
            QCOMPARE(screen.storedCap(), 1500000.0);
            QCOMPARE(screen.saves(), saves);
        }
        screen.expectNoQmlWarnings();
    }

    // After a run: a smaller cap takes effect at the next change of the screen, a month choice
    // changes the caption and leaves the shown totals alone, and the remaining line goes
    // negative over the cap.
    void monthChoiceKeepsTheTotalsAndTheCapMayBeExceeded()
    {
        Panel screen(_standIn);
        QVERIFY(screen.signedIn());
        QVERIFY(screen.runToTheEnd());
        const QString total = screen.text("totalText");
        const QString remaining = screen.text("remainingText");
        const QString caption = screen.text("periodCaption");
        const double spent = screen.model()->bloc()->total().toDouble();
        QVERIFY(spent > 1.0);

        screen.pasteCap(u"1"_qs);
        QCOMPARE(screen.storedCap(), 1.0);
        QCOMPARE(screen.text("remainingText"), remaining);

        QQuickItem *month = screen.item("monthBox");
        QVERIFY(month);
        screen.click("monthBox");
        QQuickItem *choice = nullptr;
        QTRY_VERIFY((choice = screen.visibleItemWithText(u"Tháng trước"_qs, month)));
        const QPointF centre = choice->mapToScene(QPointF(choice->width(), choice->height()) / 2);
        QTest::mouseClick(screen.window, Qt::LeftButton, {}, centre.toPoint());
        QTRY_COMPARE(screen.model()->selectedMonth(), HomePageModel::months().at(1));
        QCOMPARE(month->property("displayText").toString(), QStringLiteral("Tháng trước"));
        QVERIFY(screen.text("periodCaption") != caption);
        QCOMPARE(screen.text("totalText"), total);
        QCOMPARE(screen.text("remainingText"),
                 QStringLiteral("Còn lại trong tháng : ") + money(1.0 - spent));
        QVERIFY(screen.text("remainingText").contains(u'-'));
        screen.expectNoQmlWarnings();
    }

    // "Share kết quả" hands the period as the subject and every counted order, service by
    // service in the run's order, to the share facility.
    void shareHandsTheReport()
    {
        Panel screen(_standIn);
        QVERIFY(screen.signedIn());
        QVERIFY(screen.runToTheEnd());
        const MainBloc *bloc = screen.model()->bloc();
        QStringList ids;
        for (const QString &code : allServices)
            ids += expected(screen, code).ids;

        screen.click("shareButton");
        QCOMPARE(screen.share->shares.size(), 1);
        const auto &shared = screen.share->shares.first();
        const auto dayMonth = [](const QDateTime &at) {
            return DateTimeParser::toStringWithFormat(at, QStringLiteral("dd/MM"));
        };
        QCOMPARE(shared.subject,
                 QStringLiteral("Check vexacorp [%1 -> %2]")
                     .arg(dayMonth(bloc->periodStart()), dayMonth(bloc->periodEnd())));
        QStringList reported;
        for (const QString &line : shared.text.split(u'\n'))
            if (line.startsWith(QStringLiteral("Enga/order id: ")))
                reported.append(line.mid(15));
        QCOMPARE(reported, ids);
        screen.expectNoQmlWarnings();
    }

    // With every tick box cleared, "Check" starts nothing and covers nothing.
    void nothingTickedChecksNothing()
    {
        Panel screen(_standIn);
        QVERIFY(screen.signedIn());
        for (const QString &code : allServices)
            screen.click("tick" + code);
        QTRY_VERIFY(screen.model()->bloc()->services().isEmpty());
        for (const QString &code : allServices)
            QVERIFY(!screen.item("tick" + code)->property("checked").toBool());

        QSignalSpy busy(screen.model()->bloc(), &MainBloc::busyChanged);
        screen.click("checkButton");
        QCoreApplication::processEvents();
        QVERIFY(busy.isEmpty());
        QVERIFY(!screen.isOpen("loadingOverlay"));
        QVERIFY(!screen.isShown("resultBlock"));
        screen.expectNoQmlWarnings();
    }
};

QTEST_MAIN(TestAllowanceScreen)
#include "tst_allowance_screen.moc"
