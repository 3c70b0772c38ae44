#include "allowance_panel_model.h"
#include "app_shell.h"
#include "detail_list_model.h"
#include "config_text.h"
#include "date_format.h"
#include "money.h"
#include "home_fixture.h"
#include "home_page_model.h"
#include "program_window.h"
#include "service_kind.h"
#include "service_row_model.h"
#include "session_storage.h"

#include <QAccessible>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQuickItem>
#include <QSet>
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
    return Money::format(amount);
}

// What a screen reader reads for the item.
QString accessibleName(QQuickItem *item)
{
    QAccessibleInterface *accessible = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

// The program's window with the demo account's session stored and its token in the keychain: it
// opens on the allowance panel.
struct Panel : ProgramWindow {
    // `results`: the runs kept between starts, shared by the windows of one program started
    // again.
    explicit Panel(const StandInService &standIn, const QString &selection = u"T,P,F"_qs,
                   std::shared_ptr<MemoryResultStore> results = {})
        : ProgramWindow(standIn,
                        QStringLiteral(R"({"userInfo":{"user_name":"%1","user_id":"%2"},)"
                                       R"("maxVazaZoro":1500000.0,"selectedService":"%3"})")
                            .arg(StandInService::demoAccount().userName,
                                 StandInService::demoAccount().userId, selection),
                        StandInService::demoAccount(), std::move(results))
    {
    }

    AllowancePanelModel *panel() const { return window->findChild<AllowancePanelModel *>(); }

    // "Check" pressed on a run whose parcel history answers slowly, and "Dừng" pressed while
    // the parcel scan waits for it; true once the overlay is gone.
    bool stopDuringTheParcelScan(StandInService &standIn) const
    {
        standIn.injectFault(configText(serviceKind("P")->historyPath),
                            StandInService::Fault::latency(std::chrono::milliseconds(3000)));
        click("checkButton");
        if (!QTest::qWaitFor([this] { return row("P")->scanning() && isShown("stopButton"); }))
            return false;
        click("stopButton");
        return QTest::qWaitFor([this] { return !isOpen("loadingOverlay"); });
    }

    // The order ids of the CSV "Xuất CSV" writes now, by service.
    QMap<QString, QStringList> csvIds() const
    {
        QMap<QString, QStringList> ids;
        const QList<QByteArray> lines = panel()->csvDocument().split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> fields = lines.at(i).trimmed().split(',');
            if (fields.size() > 2)
                ids[QString::fromUtf8(fields.at(0))].append(QString::fromUtf8(fields.at(2)));
        }
        return ids;
    }

    // The order ids of the report "Share kết quả" hands over now.
    QStringList reportedIds() const
    {
        QStringList ids;
        for (const QString &line : panel()->home()->checkRun()->result()->blocks.split(u'\n'))
            if (line.startsWith(QStringLiteral("Enga/order id: ")))
                ids.append(line.mid(15));
        return ids;
    }

    // The order ids of the detail list "Chi tiết" of `service` opens now.
    QStringList detailIds(const QString &service) const
    {
        const std::unique_ptr<DetailListModel> detail(row(service)->createDetail());
        QStringList ids;
        for (int i = 0; i < detail->rowCount(); ++i)
            ids.append(detail->index(i).data(DetailListModel::EngagementIdRole).toString());
        return ids;
    }

    // Scrolls the panel until the item is in the window, then clicks it.
    void clickInView(const QString &name) const
    {
        QQuickItem *target = item(name);
        QVERIFY2(target, qPrintable(name));
        for (QQuickItem *up = target->parentItem(); up; up = up->parentItem()) {
            if (!up->property("contentY").isValid() || !up->property("interactive").isValid())
                continue;
            const QPointF at = target->mapToItem(up, QPointF(0, 0));
            if (at.y() < 0 || at.y() + target->height() > up->height())
                up->setProperty("contentY", up->property("contentY").toReal() + at.y() -
                                                up->height() / 2);
            break;
        }
        click(name);
    }

    // The shown text reads the same to a screen reader.
    QString spokenText(const QString &name) const
    {
        const QString shown = text(name);
        return accessibleName(item(name)) == shown ? shown : u"(read otherwise)"_qs;
    }

    QColor colour(const QString &name) const
    {
        return item(name)->property("color").value<QColor>();
    }

    // The largest type among the texts on screen, but those named.
    int largestTextBut(const QStringList &names) const
    {
        int largest = 0;
        QList<QQuickItem *> items{window->contentItem()};
        while (!items.isEmpty()) {
            QQuickItem *item = items.takeLast();
            if (!item->isVisible())
                continue;
            items.append(item->childItems());
            if (names.contains(item->objectName()) || item->property("text").toString().isEmpty())
                continue;
            const QVariant font = item->property("font");
            if (font.isValid())
                largest = std::max(largest, font.value<QFont>().pixelSize());
        }
        return largest;
    }

    bool signedIn() const
    {
        return shown() && QTest::qWaitFor([this] { return isShown("checkButton"); });
    }

    // "Check" pressed on screen; true once the run has ended and its overlay is gone.
    bool runToTheEnd() const
    {
        QSignalSpy ended(model()->checkRun(), &CheckRun::finished);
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

    // How many orders the row's scan saw and did not count.
    qsizetype excludedOf(const QString &service) const
    {
        return row(service)->summary().value_or(ServiceSummary()).excluded.size();
    }

    // The row's line for the stand-in's figures of `service`, with the orders not counted.
    QString resultLine(const QString &service, const StandInService::Expected &figures) const
    {
        const qsizetype excluded = excludedOf(service);
        return expectedRowLine(figures.count, figures.total, excluded);
    }
};

} // namespace

class TestAllowanceScreen : public QObject {
    Q_OBJECT

    StandInService _standIn;

    StandInService::Expected expected(const Panel &screen, const QString &service) const
    {
        const CheckRun *checkRun = screen.model()->checkRun();
        return _standIn.expected(service.at(0), checkRun->periodStart(), checkRun->periodEnd(),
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
        QTest::addColumn<QStringList>("faulty"); // the services whose history fails
        QTest::addColumn<QString>("missing");    // named on the total line

        QTest::newRow("all three counted") << QStringList() << QString();
        QTest::newRow("parcel history cut off: the row and the result name it")
            << QStringList{"P"} << "Giao hàng";
        QTest::newRow("every history cut off: no amount shown")
            << allServices << "Vận chuyển, Giao hàng, Giao đồ ăn";
    }

    // The rows and the result block on screen say what the models say, and the figures are the
    // stand-in's own; a total that misses a service says so where the number is.
    void aRunShowsEachRowAndTheResult()
    {
        QFETCH(QStringList, faulty);
        QFETCH(QString, missing);
        for (const QString &service : std::as_const(faulty))
            _standIn.injectFault(configText(serviceKind(service)->historyPath),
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
            QCOMPARE(status->opacity(), 1.0);
            const QColor normal = screen.colour("name" + code);
            if (faulty.contains(code)) {
                QVERIFY(screen.text("status" + code).startsWith(QStringLiteral("Lỗi: ")));
                QVERIFY(status->property("color").value<QColor>() != normal);
                QVERIFY(!screen.isShown("detailButton" + code));
                continue;
            }
            const StandInService::Expected figures = expected(screen, code);
            QCOMPARE(screen.text("status" + code), screen.resultLine(code, figures));
            QVERIFY(screen.excludedOf(code) >= figures.excluded.size());
            QCOMPARE(status->property("color").value<QColor>(), normal);
            QCOMPARE(screen.isShown("detailButton" + code),
                     figures.count > 0 || screen.excludedOf(code) > 0);
            sum += figures.total;
        }
        QVERIFY(screen.spokenText("runTimeText").startsWith(u"Check lúc "));
        QVERIFY(!screen.isShown("staleText"));
        // What was spent and what is left stand out as the largest figures.
        const int largestOther = screen.largestTextBut({"totalText", "remainingText"});
        for (const char *figure : {"totalText", "remainingText"})
            QVERIFY(screen.item(figure)->property("font").value<QFont>().pixelSize() >
                    largestOther);
        if (faulty.isEmpty()) {
            QCOMPARE(screen.spokenText("totalText"),
                     QStringLiteral("Tổng cộng đã dùng : ") + money(sum));
            QCOMPARE(screen.spokenText("remainingText"),
                     QStringLiteral("Còn lại trong tháng : ") + money(1500000.0 - sum));
        } else {
            const QString spent = faulty.size() == allServices.size()
                                      ? QStringLiteral("chưa biết")
                                      : QStringLiteral("ít nhất ") + money(sum);
            QCOMPARE(screen.spokenText("totalText"),
                     QStringLiteral("Tổng cộng đã dùng : %1 (thiếu %2)").arg(spent, missing));
            QCOMPARE(screen.spokenText("remainingText"),
                     QStringLiteral("Còn lại trong tháng : chưa biết"));
        }
        QCOMPARE(screen.isShown("incompleteText"), !faulty.isEmpty());
        if (faulty == QStringList{"P"})
            QCOMPARE(screen.spokenText("incompleteText"),
                     QStringLiteral("Chưa tính: Giao hàng (lỗi mạng)"));
        // Over the cap in words and in the error colour, unless nothing was counted.
        QCOMPARE(screen.isShown("overCapText"), faulty.size() < allServices.size());
        if (screen.isShown("overCapText")) {
            QVERIFY(screen.spokenText("overCapText").startsWith(u"Vượt hạn mức "));
            QCOMPARE(screen.colour("overCapText"), screen.colour("incompleteText"));
            // The total past the cap takes the same colour; the words say why.
            QCOMPARE(screen.colour("totalText"), screen.colour("overCapText"));
        }
        QVERIFY(screen.isShown("shareButton"));
        QVERIFY(!screen.isShown("signInAgainButton"));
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
        QTRY_COMPARE(screen.model()->checkRun()->services(), visits);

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
        QCOMPARE(detail->property("title").toString(),
                 QStringLiteral("Giao đồ ăn · %1 chuyến · kỳ %2 -> %3")
                     .arg(food.count)
                     .arg(screen.model()->checkRun()->periodStart().toString(u"dd/MM"_qs),
                          screen.model()->checkRun()->periodEnd().toString(u"dd/MM"_qs)));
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

    // "Không tính" on the food detail screen lists the orders the scan saw and did not count,
    // each with its reason, the period's own as the stand-in made them; "Tính" lists the counted
    // ones again, unchanged.
    void excludedListOpensWithItsReasons()
    {
        Panel screen(_standIn);
        QVERIFY(screen.signedIn());
        QVERIFY(screen.runToTheEnd());
        const StandInService::Expected food = expected(screen, "F");
        const qsizetype excluded = screen.excludedOf("F");
        QVERIFY(excluded >= food.excluded.size());
        QVERIFY(!food.excluded.isEmpty());

        screen.click("detailButtonF");
        QTRY_VERIFY(screen.isShown("detailScreen"));
        QVERIFY(screen.isShown("excludedTab"));
        QCOMPARE(screen.text("excludedTab"), QStringLiteral("Không tính (%1)").arg(excluded));
        // Where the tab is once the page has come in.
        QTRY_VERIFY(!screen.find("stack")->property("busy").toBool());
        screen.click("excludedTab");
        QQuickItem *detail = screen.item("detailScreen");
        const CheckRun *run = screen.model()->checkRun();
        QTRY_COMPARE(detail->property("title").toString(),
                     QStringLiteral("Giao đồ ăn · %1 không tính · kỳ %2 -> %3")
                         .arg(excluded)
                         .arg(run->periodStart().toString(u"dd/MM"_qs),
                              run->periodEnd().toString(u"dd/MM"_qs)));
        QQuickItem *list = screen.item("detailList");
        QTRY_COMPARE(list->property("count").toInt(), int(excluded));

        // The period's orders not counted, in the history's order, with their reasons.
        auto *model = list->property("model").value<DetailListModel *>();
        QVERIFY(model);
        QList<QPair<QString, QString>> inPeriod;
        const QSet<QString> expectedIds = [&food] {
            QSet<QString> ids;
            for (const auto &[id, reason] : food.excluded)
                ids.insert(id);
            return ids;
        }();
        const ServiceSummary summary = *screen.row("F")->summary();
        for (int i = 0; i < model->rowCount(); ++i) {
            const QModelIndex card = model->index(i);
            const QString id = card.data(DetailListModel::EngagementIdRole).toString();
            const QString reason = card.data(DetailListModel::ReasonTextRole).toString();
            QCOMPARE(reason, DetailListModel::reasonText(summary.excluded.at(i).reason));
            QVERIFY(card.data(DetailListModel::AccessibleTextRole)
                        .toString()
                        .endsWith(u"Không tính : "_qs + reason));
            if (expectedIds.contains(id) &&
                summary.excluded.at(i).reason != ExclusionReason::Repeated)
                inPeriod.append({id, exclusionCode(summary.excluded.at(i).reason)});
        }
        QCOMPARE(inPeriod, food.excluded);

        screen.click("countedTab");
        QTRY_COMPARE(list->property("count").toInt(), food.count);
        QCOMPARE(screen.detailIds("F"), food.ids);
        screen.expectNoQmlWarnings();
    }

    // With the stand-in gone after sign-in, every service fails and no amount is shown as spent
    // or left.
    void everyServiceFailsWithTheStandInStopped()
    {
        auto standIn = std::make_unique<StandInService>();
        standIn->listen(0);
        Panel screen(*standIn);
        QVERIFY(screen.signedIn());
        standIn.reset();

        QVERIFY(screen.runToTheEnd());
        for (const QString &code : allServices)
            QVERIFY(screen.text("status" + code).startsWith(QStringLiteral("Lỗi: ")));
        QCOMPARE(screen.spokenText("totalText"),
                 QStringLiteral("Tổng cộng đã dùng : chưa biết (thiếu Vận chuyển, Giao hàng, "
                                "Giao đồ ăn)"));
        QCOMPARE(screen.spokenText("remainingText"),
                 QStringLiteral("Còn lại trong tháng : chưa biết"));
        QVERIFY(!screen.isShown("overCapText"));
        QVERIFY(screen.isShown("incompleteText"));
        screen.expectNoQmlWarnings();
    }

    void capFieldStoresTheWholeText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("pasted");   // else typed one key at a time
        QTest::addColumn<QString>("finish"); // Enter, Tab (the field left) or Check clicked
        QTest::addColumn<double>("cap");    // 0: refused, the cap stays

        QTest::newRow("typed with dots, Enter") << "2.500.000" << false << "Enter" << 2500000.0;
        QTest::newRow("typed with dots, field left") << "2.500.000" << false << "Tab" << 2500000.0;
        QTest::newRow("typed with blanks") << "3 000 000" << false << "Tab" << 3000000.0;
        QTest::newRow("typed digits, then Check") << "4000000" << false << "Check" << 4000000.0;
        QTest::newRow("pasted with dots") << "1.200.000" << true << "Tab" << 1200000.0;
        QTest::newRow("pasted as the program writes amounts")
            << "5.000.000đ" << true << "Enter" << 5000000.0;
        QTest::newRow("pasted with no-break blanks")
            << u"6\u00A0000\u00A0000"_qs << true << "Tab" << 6000000.0;
        QTest::newRow("typed: a word for millions") << "15tr" << false << "Enter" << 0.0;
        QTest::newRow("typed: a word for millions, then Check") << "15tr" << false << "Check"
                                                                << 0.0;
        QTest::newRow("typed: a last group of two") << "2.500.00" << false << "Tab" << 0.0;
        QTest::newRow("pasted: a word for millions") << "15tr" << true << "Tab" << 0.0;
        QTest::newRow("pasted: a fraction") << "2.5" << true << "Enter" << 0.0;
        QTest::newRow("pasted: commas") << "1,500,000" << true << "Tab" << 0.0;
        QTest::newRow("pasted: letters") << "abc" << true << "Enter" << 0.0;
        QTest::newRow("emptied") << "" << true << "Tab" << 0.0;
    }

    // Nothing is stored while the text is typed or pasted; leaving the field or Enter stores a
    // whole cap, which a run started then answers, and anything else is flagged, to a screen
    // reader too, and stores nothing.
    void capFieldStoresTheWholeText()
    {
        QFETCH(QString, text);
        QFETCH(bool, pasted);
        QFETCH(QString, finish);
        QFETCH(double, cap);
        Panel screen(_standIn);
        QVERIFY(screen.signedIn());
        const qsizetype saves = screen.saves();
        if (pasted) {
            screen.pasteCap(text);
        } else {
            screen.pasteCap(QString());
            for (const QChar key : text) {
                QTest::keyClick(screen.window, key.toLatin1());
                QCOMPARE(screen.storedCap(), 1500000.0);
            }
        }
        QTRY_COMPARE(screen.find("maxCorpField")->property("text").toString(), text);
        QCOMPARE(screen.storedCap(), 1500000.0);
        QCOMPARE(screen.saves(), saves);
        QVERIFY(!screen.isShown("capError"));

        if (finish == u"Enter")
            QTest::keyClick(screen.window, Qt::Key_Return);
        else if (finish == u"Tab")
            QTest::keyClick(screen.window, Qt::Key_Tab);
        else
            QVERIFY(screen.runToTheEnd());
        if (finish != u"Enter")
            QVERIFY(!screen.hasKeyboard("maxCorpField"));
        const bool refused = cap == 0;
        const double kept = refused ? 1500000.0 : cap;
        QCOMPARE(screen.storedCap(), kept);
        QCOMPARE(screen.root.config().cap(), kept);
        QCOMPARE(screen.saves(), saves + (refused ? 0 : 1));
        QCOMPARE(screen.find("maxCorpField")->property("text").toString(), text);
        QCOMPARE(screen.isShown("capError"), refused);
        const QString problem = QStringLiteral("Hạn mức không hợp lệ");
        if (refused)
            QCOMPARE(screen.spokenText("capError"), problem);
        QAccessibleInterface *field = screen.accessible("maxCorpField");
        QVERIFY(field);
        QCOMPARE(field->text(QAccessible::Description),
                 refused ? u"Max corp: "_qs + problem : u"Max corp"_qs);
        if (finish == u"Check")
            QCOMPARE(screen.text("remainingText"),
                     QStringLiteral("Còn lại trong tháng : ") +
                         money(kept - screen.model()->checkRun()->total().toDouble()));
        screen.expectNoQmlWarnings();
    }

    // After a run, the month switched shows the last run's figures dimmed under a line naming
    // their period, and none of them as the other month's; a new cap moves the remaining line
    // at once; the next run brings the figures back.
    void monthSwitchedAfterARunMarksTheFiguresStale()
    {
        Panel screen(_standIn);
        QVERIFY(screen.signedIn());
        QVERIFY(screen.runToTheEnd());
        const CheckRun *checkRun = screen.model()->checkRun();
        const QString period =
            QStringLiteral("%1 -> %2").arg(checkRun->periodStart().toString(u"dd/MM"_qs),
                                           checkRun->periodEnd().toString(u"dd/MM"_qs));
        const QString total = screen.text("totalText");
        const QString caption = screen.text("periodCaption");
        const double spent = checkRun->total().toDouble();
        QVERIFY(spent > 1.0);
        QVERIFY(!screen.isShown("staleText"));
        QCOMPARE(screen.item("resultFigures")->opacity(), 1.0);

        screen.pasteCap(u"1"_qs);
        QTest::keyClick(screen.window, Qt::Key_Return);
        QCOMPARE(screen.storedCap(), 1.0);
        QCOMPARE(screen.text("remainingText"),
                 QStringLiteral("Còn lại trong tháng : ") + money(1.0 - spent));
        QCOMPARE(screen.spokenText("overCapText"),
                 QStringLiteral("Vượt hạn mức ") + money(spent - 1.0));
        QVERIFY(!screen.isShown("staleText"));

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

        QVERIFY(screen.isShown("staleText"));
        QCOMPARE(screen.spokenText("staleText"),
                 QStringLiteral("Kết quả lần check trước: %1 — bấm Check để cập nhật").arg(period));
        QCOMPARE(screen.text("totalText"), total);
        QVERIFY(screen.item("resultFigures")->opacity() < 1.0);
        for (const QString &code : allServices)
            QVERIFY(screen.item("status" + code)->opacity() < 1.0);

        // The previous month's own figures replace them once its run ends.
        QVERIFY(screen.runToTheEnd());
        QVERIFY(!screen.isShown("staleText"));
        QCOMPARE(screen.item("resultFigures")->opacity(), 1.0);
        double previous = 0.0;
        for (const QString &code : allServices)
            previous += expected(screen, code).total;
        QCOMPARE(screen.text("totalText"), QStringLiteral("Tổng cộng đã dùng : ") + money(previous));
        screen.expectNoQmlWarnings();
    }

    // "Dừng" on the overlay of a slow run ends it within a second, from the keyboard too, and the
    // total says it is incomplete.
    void stopEndsASlowRun_data()
    {
        QTest::addColumn<bool>("byKeyboard");

        QTest::newRow("clicked") << false;
        QTest::newRow("space on the focused button") << true;
    }

    void stopEndsASlowRun()
    {
        QFETCH(bool, byKeyboard);
        _standIn.injectFault(configText(serviceKind("P")->historyPath),
                             StandInService::Fault::latency(std::chrono::milliseconds(3000)));
        Panel screen(_standIn);
        QVERIFY(screen.signedIn());
        screen.click("checkButton");
        QTRY_VERIFY(screen.row("P")->scanning());
        QVERIFY(screen.isOpen("loadingOverlay"));
        QTRY_VERIFY(screen.isShown("stopButton"));
        QCOMPARE(accessibleName(screen.item("stopButton")), QStringLiteral("Dừng"));
        QVERIFY(!screen.item("checkButton")->isEnabled());

        QElapsedTimer clock;
        clock.start();
        if (byKeyboard) {
            QTRY_VERIFY(screen.item("stopButton")->hasActiveFocus());
            QTest::keyClick(screen.window, Qt::Key_Space);
        } else {
            screen.click("stopButton");
        }
        QTRY_VERIFY_WITH_TIMEOUT(!screen.isOpen("loadingOverlay"), 1000);
        QVERIFY(clock.elapsed() < 1000);
        QVERIFY(!screen.model()->checkRun()->busy());
        QCOMPARE(screen.spokenText("totalText"),
                 QStringLiteral("Tổng cộng đã dùng : ít nhất %1 (thiếu Giao hàng, Giao đồ ăn)")
                     .arg(money(expected(screen, "T").total)));
        QCOMPARE(screen.spokenText("remainingText"),
                 QStringLiteral("Còn lại trong tháng : chưa biết"));
        QCOMPARE(screen.text("statusP"), QStringLiteral("Đã dừng: bấm Dừng trước khi tính xong"));
        QVERIFY(!screen.isShown("progressP"));
        QVERIFY(screen.item("checkButton")->isEnabled());
        screen.expectNoQmlWarnings();
    }

    // After a complete run of the month before, a run of this month stopped during the parcel
    // scan: what the rows, the detail lists, the CSV and the report hold is this month's
    // transport and nothing of the month before.
    void stoppedRunShowsNothingOfAnEarlierRun()
    {
        Panel screen(_standIn);
        QVERIFY(screen.signedIn());
        screen.model()->setSelectedMonth(HomePageModel::months().at(1));
        QVERIFY(screen.runToTheEnd());
        QStringList before;
        for (const QString &code : allServices)
            before += expected(screen, code).ids;
        QVERIFY(screen.isShown("detailButtonP"));
        QVERIFY(!before.isEmpty());

        screen.model()->setSelectedMonth(HomePageModel::months().at(0));
        QVERIFY(screen.stopDuringTheParcelScan(_standIn));
        const StandInService::Expected trips = expected(screen, "T");
        QCOMPARE(screen.text("statusT"), screen.resultLine("T", trips));
        for (const QString &code : {u"P"_qs, u"F"_qs}) {
            QCOMPARE(screen.text("status" + code),
                     QStringLiteral("Đã dừng: bấm Dừng trước khi tính xong"));
            QVERIFY(!screen.isShown("detailButton" + code));
            QVERIFY(screen.detailIds(code).isEmpty());
        }
        QCOMPARE(screen.detailIds("T"), trips.ids);
        QMap<QString, QStringList> csv = screen.csvIds();
        QCOMPARE(csv.value("T"), trips.ids);
        csv.remove("T");
        QVERIFY2(csv.isEmpty(), qPrintable(csv.keys().join(u',')));
        QCOMPARE(screen.reportedIds(), trips.ids);
        for (const QString &id : before) {
            QVERIFY(!trips.ids.contains(id));
            QVERIFY(!screen.panel()->csvDocument().contains(id.toUtf8()));
        }
        QVERIFY(!screen.isShown("staleText"));
        screen.expectNoQmlWarnings();
    }

    // A row unticked after a run of the month before and left out of this month's run shows its
    // figure under its own period, and its detail list says so too.
    void figureOfAnotherPeriodNamesIt()
    {
        Panel screen(_standIn);
        QVERIFY(screen.signedIn());
        screen.model()->setSelectedMonth(HomePageModel::months().at(1));
        QVERIFY(screen.runToTheEnd());
        const CheckRun *checkRun = screen.model()->checkRun();
        const QString period = QStringLiteral("kỳ %1 -> %2")
                                   .arg(checkRun->periodStart().toString(u"dd/MM"_qs),
                                        checkRun->periodEnd().toString(u"dd/MM"_qs));
        const StandInService::Expected food = expected(screen, "F");
        QVERIFY(food.count > 0);

        screen.click("tickF");
        screen.model()->setSelectedMonth(HomePageModel::months().at(0));
        QVERIFY(screen.runToTheEnd());
        QCOMPARE(screen.text("statusF"),
                 screen.resultLine("F", food) + QStringLiteral(" (%1, không tính vào tổng)").arg(period));
        // The orders of the month they were counted for, which the title names.
        const std::unique_ptr<DetailListModel> detail(screen.row("F")->createDetail());
        QCOMPARE(detail->title(), QStringLiteral("Giao đồ ăn · %1 chuyến · %2").arg(food.count).arg(period));
        QStringList ids;
        for (int i = 0; i < detail->rowCount(); ++i)
            ids.append(detail->index(i).data(DetailListModel::EngagementIdRole).toString());
        QCOMPARE(ids, food.ids);
        QVERIFY(!screen.csvIds().contains("F"));
        screen.expectNoQmlWarnings();
    }

    // "Dừng" after a complete run of the same month: the complete total, rows, CSV and report
    // stay, and the stopped run is named beside them and kept beside it.
    void stopAfterACompleteRunKeepsItsTotal()
    {
        auto results = std::make_shared<MemoryResultStore>();
        Panel screen(_standIn, u"T,P,F"_qs, results);
        QVERIFY(screen.signedIn());
        QVERIFY(screen.runToTheEnd());
        const QString total = screen.text("totalText");
        const QString remaining = screen.text("remainingText");
        QStringList statuses;
        for (const QString &code : allServices)
            statuses.append(screen.text("status" + code));
        const QMap<QString, QStringList> csv = screen.csvIds();
        const QStringList reported = screen.reportedIds();
        QVERIFY(!screen.isShown("attemptText"));

        QVERIFY(screen.stopDuringTheParcelScan(_standIn));
        QCOMPARE(screen.text("totalText"), total);
        QVERIFY(!total.contains(u"chưa biết"_qs));
        QCOMPARE(screen.text("remainingText"), remaining);
        QVERIFY(screen.isShown("attemptText"));
        QVERIFY2(screen.spokenText("attemptText")
                     .contains(u"chưa tính: Giao hàng (đã dừng), Giao đồ ăn (đã dừng)"_qs),
                 qPrintable(screen.text("attemptText")));
        QVERIFY(!screen.isShown("incompleteText"));
        for (qsizetype i = 0; i < allServices.size(); ++i)
            QCOMPARE(screen.text("status" + allServices.at(i)), statuses.at(i));
        QCOMPARE(screen.csvIds(), csv);
        QCOMPARE(screen.reportedIds(), reported);

        const QDate start = screen.model()->checkRun()->result()->periodStart.date();
        const QString userId = StandInService::demoAccount().userId;
        QVERIFY(results->latest(userId, start)->complete);
        QVERIFY(!results->laterAttempt(userId, start)->complete);
        screen.expectNoQmlWarnings();
    }

    // A run of the previous month is kept as well: "Các tháng đã check" lists it after this
    // month, with its own total.
    void previousMonthIsListedOnceChecked()
    {
        auto results = std::make_shared<MemoryResultStore>();
        Panel screen(_standIn, u"T,P,F"_qs, results);
        QVERIFY(screen.signedIn());
        QVERIFY(screen.runToTheEnd());
        screen.model()->setSelectedMonth(HomePageModel::months().at(1));
        QVERIFY(screen.runToTheEnd());
        double previous = 0.0;
        for (const QString &code : allServices)
            previous += expected(screen, code).total;

        const std::unique_ptr<PeriodHistoryModel> history(screen.panel()->periodHistory());
        QCOMPARE(history->rowCount(), 2);
        const RunResult &run = *screen.model()->checkRun()->result();
        const QString pattern = QStringLiteral("dd/MM/yyyy");
        QCOMPARE(history->index(1).data(PeriodHistoryModel::PeriodRole).toString(),
                 run.periodStart.toString(pattern) + u" -> "_qs + run.periodEnd.toString(pattern));
        QCOMPARE(history->index(1).data(PeriodHistoryModel::TotalRole).toString(),
                 QStringLiteral("Đã dùng: ") + money(previous));
        screen.expectNoQmlWarnings();
    }

    // With the service gone, "Check" fails every service: the result kept from the start before
    // stays beside it, and at the next start the kept result is still the complete one, with
    // the failed run named after it.
    void offlineCheckKeepsTheCompleteResult()
    {
        auto results = std::make_shared<MemoryResultStore>();
        double spent = 0.0;
        {
            Panel online(_standIn, u"T,P,F"_qs, results);
            QVERIFY(online.signedIn());
            QVERIFY(online.runToTheEnd());
            spent = online.model()->checkRun()->total().toDouble();
        }
        const QString keptTotal = QStringLiteral("Tổng cộng đã dùng : ") + money(spent);
        {
            auto standIn = std::make_unique<StandInService>();
            standIn->listen(0);
            Panel offline(*standIn, u"T,P,F"_qs, results);
            QVERIFY(offline.signedIn());
            standIn.reset();
            QCOMPARE(offline.text("keptLine1"), keptTotal);
            QVERIFY(offline.runToTheEnd());
            QVERIFY(offline.text("totalText").contains(u"chưa biết"_qs));
            QVERIFY(offline.isShown("keptResult"));
            QCOMPARE(offline.text("keptLine1"), keptTotal);
            offline.expectNoQmlWarnings();
        }
        Panel again(_standIn, u"T,P,F"_qs, results);
        QVERIFY(again.signedIn());
        QVERIFY(again.isShown("keptResult"));
        QCOMPARE(again.text("keptLine1"), keptTotal);
        QStringList lines;
        for (int i = 0; again.find(u"keptLine%1"_qs.arg(i)); ++i)
            lines.append(again.text(u"keptLine%1"_qs.arg(i)));
        QVERIFY2(lines.last().startsWith(u"Lần check sau lúc "_qs) &&
                     lines.last().endsWith(u"chưa tính: Vận chuyển, Giao hàng, Giao đồ ăn"_qs),
                 qPrintable(lines.join(u'|')));
        again.expectNoQmlWarnings();
    }

    void damagedKeptRowIsSaidSo_data()
    {
        QTest::addColumn<QString>("damage");

        QTest::newRow("the store could not read its figures") << "unreadable";
        QTest::newRow("a body that is not JSON") << "body";
        QTest::newRow("a total the services do not add up to") << "total";
        QTest::newRow("a count the orders do not match") << "count";
    }

    // A kept row that cannot be read whole is said to be so at the next start, and no figure of
    // it is shown.
    void damagedKeptRowIsSaidSo()
    {
        QFETCH(QString, damage);
        auto results = std::make_shared<MemoryResultStore>();
        QDate start;
        {
            Panel online(_standIn, u"T,P,F"_qs, results);
            QVERIFY(online.signedIn());
            QVERIFY(online.runToTheEnd());
            start = online.model()->checkRun()->result()->periodStart.date();
        }
        StoredResult kept = *results->latest(StandInService::demoAccount().userId, start);
        if (damage == u"unreadable")
            kept.readable = false;
        else if (damage == u"body")
            kept.body = u"{\"services\":[{\"serv"_qs;
        else if (damage == u"total")
            kept.total += 1000.0;
        else
            kept.body.replace(u"\"count\":"_qs, u"\"count\":1"_qs);
        results->replaceKept(kept);

        Panel again(_standIn, u"T,P,F"_qs, results);
        QVERIFY(again.signedIn());
        QVERIFY(again.isShown("keptResult"));
        QCOMPARE(again.spokenText("keptLine0"),
                 QStringLiteral("Kết quả đã lưu của tháng này không đọc được, bấm Check để tính lại"));
        QVERIFY(!again.find("keptLine1"));
        QVERIFY(!again.isShown("keptDetailButton0"));
        QVERIFY(!again.isShown("keptChart"));
        // "Các tháng đã check" says the same of it.
        const std::unique_ptr<PeriodHistoryModel> history(again.panel()->periodHistory());
        QCOMPARE(history->rowCount(), 1);
        QCOMPARE(history->index(0).data(PeriodHistoryModel::TotalRole).toString(),
                 QStringLiteral("Đã dùng: không đọc được"));
        QCOMPARE(history->index(0).data(PeriodHistoryModel::OutcomeRole).toString(),
                 QStringLiteral("Kết quả đã lưu không đọc được"));
        again.expectNoQmlWarnings();
    }

    // A stored selection naming transport twice scans and counts it once.
    void storedDuplicateCountsOnce()
    {
        Panel screen(_standIn, u"T,T"_qs);
        QVERIFY(screen.signedIn());
        QTRY_COMPARE(screen.model()->checkRun()->services(), QStringList{"T"});
        QStringList announced;
        connect(screen.model()->checkRun(), &CheckRun::currentServiceAnnounced, this,
                [&](const QString &service) { announced.append(service); });
        QVERIFY(screen.runToTheEnd());
        QCOMPARE(announced, QStringList{"T"});
        QCOMPARE(screen.text("totalText"),
                 QStringLiteral("Tổng cộng đã dùng : ") + money(expected(screen, "T").total));
        screen.expectNoQmlWarnings();
    }

    // A token refused during a run: the session is said to have expired, and "Đăng nhập lại"
    // leads to the login panel with the cap and the services still stored.
    void refusedTokenOffersSigningInAgain()
    {
        Panel screen(_standIn, u"F,T"_qs);
        QVERIFY(screen.signedIn());
        _standIn.revokeToken(StandInService::demoAccount().accessToken);
        QVERIFY(screen.runToTheEnd());
        QVERIFY(screen.isShown("sessionExpiredText"));
        QCOMPARE(screen.spokenText("signInAgainButton"), QStringLiteral("Đăng nhập lại"));

        screen.clickInView("signInAgainButton");
        QTRY_VERIFY(screen.isShown("loginPanel"));
        const QJsonObject stored = screen.storedRecord();
        QVERIFY(stored.value("userInfo").isNull() || !stored.contains("userInfo"));
        QCOMPARE(stored.value("maxVazaZoro").toDouble(), 1500000.0);
        QCOMPARE(stored.value("selectedService").toString(), QStringLiteral("F,T"));
        screen.expectNoQmlWarnings();
    }

    // "Share kết quả" hands the period as the subject and every counted order, service by
    // service in the run's order, to the share facility.
    void shareHandsTheReport()
    {
        Panel screen(_standIn);
        QVERIFY(screen.signedIn());
        QVERIFY(screen.runToTheEnd());
        const CheckRun *checkRun = screen.model()->checkRun();
        QStringList ids;
        for (const QString &code : allServices)
            ids += expected(screen, code).ids;

        screen.clickInView("shareButton");
        QCOMPARE(screen.share->shares.size(), 1);
        const auto &shared = screen.share->shares.first();
        const auto dayMonth = [](const QDateTime &at) {
            return DateFormat::format(at, QStringLiteral("dd/MM"));
        };
        QCOMPARE(shared.subject,
                 QStringLiteral("Check vexacorp [%1 -> %2]")
                     .arg(dayMonth(checkRun->periodStart()), dayMonth(checkRun->periodEnd())));
        QStringList reported;
        for (const QString &line : shared.text.split(u'\n'))
            if (line.startsWith(QStringLiteral("Enga/order id: ")))
                reported.append(line.mid(15));
        QCOMPARE(reported, ids);
        screen.expectNoQmlWarnings();
    }

    void wideWindowPutsTheResultBesideTheRows_data()
    {
        QTest::addColumn<QSize>("opened");
        QTest::addColumn<QSize>("resized"); // once the run has ended
        QTest::addColumn<bool>("beside");

        QTest::newRow("phone size: one column") << QSize(420, 760) << QSize(420, 760) << false;
        QTest::newRow("laptop: one column") << QSize(1280, 800) << QSize(1280, 800) << false;
        QTest::newRow("desktop: two columns") << QSize(1920, 1080) << QSize(1920, 1080) << true;
        QTest::newRow("laptop widened") << QSize(1280, 800) << QSize(1920, 1080) << true;
        QTest::newRow("desktop narrowed") << QSize(1920, 1080) << QSize(1280, 800) << false;
    }

    // Where there is room, the result stands beside the rows and "Check", both columns of a
    // readable width and side by side from the top; elsewhere it comes under "Check".
    void wideWindowPutsTheResultBesideTheRows()
    {
        QFETCH(QSize, opened);
        QFETCH(QSize, resized);
        QFETCH(bool, beside);
        Panel screen(_standIn);
        screen.window->resize(opened);
        QVERIFY(screen.signedIn());
        QVERIFY(screen.runToTheEnd());
        screen.window->resize(resized);

        const auto inScene = [&](const char *name) {
            const QQuickItem *item = screen.item(name);
            return item ? QRectF(item->mapToScene(QPointF(0, 0)), item->size()) : QRectF();
        };
        const auto laidOut = [&] {
            const QRectF choices = inScene("choiceColumn");
            const QRectF outcome = inScene("outcomeColumn");
            const QRectF check = inScene("checkButton");
            const QRectF result = inScene("resultBlock");
            const bool readable = choices.width() >= 320 && choices.width() <= 640 &&
                                  qFuzzyCompare(choices.width(), outcome.width());
            if (beside)
                return readable && outcome.left() > choices.right() &&
                       qFuzzyCompare(outcome.top(), choices.top()) &&
                       result.left() > check.right();
            return readable && qFuzzyCompare(outcome.left(), choices.left()) &&
                   result.top() > check.bottom();
        };
        QTRY_VERIFY2(laidOut(), qPrintable(QDebug::toString(inScene("choiceColumn")) + u' ' +
                                           QDebug::toString(inScene("outcomeColumn"))));
        // The result is taken in without scrolling at a desktop size.
        if (beside)
            QVERIFY(inScene("remainingText").bottom() < resized.height());

        // The months checked keep a readable column in the middle.
        screen.clickInView("historyButton");
        QTRY_VERIFY(screen.isShown("periodList"));
        const QRectF list = inScene("periodList");
        QVERIFY2(list.width() <= 640, qPrintable(QDebug::toString(list)));
        QCOMPARE(qRound(list.center().x()), resized.width() / 2);

        // So do the cards of a detail screen.
        QTest::keyClick(screen.window, Qt::Key_Escape);
        QTRY_VERIFY(!screen.item("stack")->property("busy").toBool());
        screen.clickInView("detailButtonF");
        QTRY_VERIFY(screen.isShown("detailScreen"));
        QTRY_VERIFY(screen.item("detailCard"));
        const QRectF card = inScene("detailCard");
        QVERIFY2(card.width() >= 320 && card.width() <= 720, qPrintable(QDebug::toString(card)));
        QCOMPARE(qRound(card.center().x()), resized.width() / 2);
        screen.expectNoQmlWarnings();
    }

    void keysStartACheck_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");

        QTest::newRow("F5") << int(Qt::Key_F5) << int(Qt::NoModifier);
        QTest::newRow("Ctrl+R") << int(Qt::Key_R) << int(Qt::ControlModifier);
    }

    // The keys start a check as "Check" does, and only from the panel: not behind a detail
    // screen.
    void keysStartACheck()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        Panel screen(_standIn);
        QVERIFY(screen.signedIn());
        QVERIFY(!screen.isShown("resultBlock"));
        QTest::keyClick(screen.window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_VERIFY_WITH_TIMEOUT(screen.isShown("resultBlock") && !screen.isOpen("loadingOverlay"),
                                 60000);
        QCOMPARE(screen.spokenText("totalText"),
                 QStringLiteral("Tổng cộng đã dùng : ") +
                     money(expected(screen, "T").total + expected(screen, "P").total +
                           expected(screen, "F").total));

        screen.click("detailButtonF");
        QTRY_VERIFY(screen.isShown("detailScreen"));
        QSignalSpy busy(screen.model()->checkRun(), &CheckRun::busyChanged);
        QTest::keyClick(screen.window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCoreApplication::processEvents();
        QVERIFY(busy.isEmpty());
        screen.expectNoQmlWarnings();
    }

    // With every tick box cleared, "Check" is disabled with a hint, and starts nothing.
    void nothingTickedChecksNothing()
    {
        Panel screen(_standIn);
        QVERIFY(screen.signedIn());
        for (const QString &code : allServices)
            screen.click("tick" + code);
        QTRY_VERIFY(screen.model()->checkRun()->services().isEmpty());
        for (const QString &code : allServices)
            QVERIFY(!screen.item("tick" + code)->property("checked").toBool());

        QVERIFY(!screen.item("checkButton")->isEnabled());
        QCOMPARE(screen.spokenText("checkHint"), QStringLiteral("Chọn ít nhất một dịch vụ"));
        QSignalSpy busy(screen.model()->checkRun(), &CheckRun::busyChanged);
        screen.click("checkButton");
        QCoreApplication::processEvents();
        QVERIFY(busy.isEmpty());
        QVERIFY(!screen.isOpen("loadingOverlay"));
        QVERIFY(!screen.isShown("resultBlock"));
        screen.click("tickF");
        QTRY_VERIFY(screen.item("checkButton")->isEnabled());
        QVERIFY(!screen.isShown("checkHint"));
        screen.expectNoQmlWarnings();
    }
};

QTEST_MAIN(TestAllowanceScreen)
#include "tst_allowance_screen.moc"
