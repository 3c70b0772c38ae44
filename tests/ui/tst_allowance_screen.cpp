#include "app_context.h"
#include "app_root.h"
#include "app_shell.h"
#include "config_text.h"
#include "double_parser.h"
#include "encoded_config.h"
#include "fake_credential_store.h"
#include "home_page_model.h"
#include "memory_preferences_store.h"
#include "recording_share_facility.h"
#include "recording_url_opener.h"
#include "service_kind.h"
#include "service_row_model.h"
#include "session_storage.h"
#include "stand_in_service.h"
#include "wait_for_task.h"

#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <memory>

Q_IMPORT_QML_PLUGIN(TallyvanePlugin)

namespace {

// The program's window as `main` makes it, over in-memory stores, with the demo account's
// session stored and its token in the keychain: it opens on the allowance panel.
struct Screen {
    explicit Screen(const StandInService &standIn) : root(pieces(standIn))
    {
        waitForTask(root.start());
        engine.setInitialProperties(
            {{QStringLiteral("app"), QVariant::fromValue(&root.context())}});
        QObject::connect(&engine, &QQmlEngine::warnings,
                         [this](const QList<QQmlError> &warnings) { errors += warnings; });
        engine.load(AppShell::mainUrl());
        window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    }

    static AppRoot::Pieces pieces(const StandInService &standIn)
    {
        const StandInAccount demo = StandInService::demoAccount();
        auto store = std::make_shared<MemoryPreferencesStore>();
        store->values.insert(SessionStorage::recordKey,
                             QStringLiteral(R"({"userInfo":{"user_name":"%1","user_id":"%2"},)"
                                            R"("maxVazaZoro":1500000.0,"selectedService":"T,P,F"})")
                                 .arg(demo.userName, demo.userId));
        auto credentials = std::make_shared<FakeCredentialStore>();
        credentials->tokens.insert(demo.userId, demo.accessToken);

        AppRoot::Pieces pieces;
        pieces.store = std::move(store);
        pieces.credentials = std::move(credentials);
        pieces.share = std::make_shared<RecordingShareFacility>();
        pieces.urlOpener = std::make_shared<RecordingUrlOpener>();
        pieces.client.baseAddress = standIn.baseUrl().toString();
        pieces.api.updateUrl =
            standIn.baseUrl().resolved(QUrl(configText(EncodedConfig::updateUrl)).path().mid(1));
        return pieces;
    }

    bool shown() const { return window && QTest::qWaitForWindowExposed(window); }

    // The visible item of that name, if any.
    QQuickItem *item(const QString &name) const
    {
        const QList<QQuickItem *> found = window->findChildren<QQuickItem *>(name);
        for (QQuickItem *item : found)
            if (item->isVisible())
                return item;
        return findItem(window->contentItem(), name);
    }

    static QQuickItem *findItem(QQuickItem *item, const QString &name)
    {
        const QList<QQuickItem *> children = item->childItems();
        for (QQuickItem *child : children) {
            if (child->objectName() == name && child->isVisible())
                return child;
            if (QQuickItem *found = findItem(child, name))
                return found;
        }
        return nullptr;
    }

    bool isShown(const QString &name) const { return item(name) != nullptr; }

    bool isOpen(const QString &name) const
    {
        const QList<QObject *> popups = window->findChildren<QObject *>(name);
        for (const QObject *popup : popups)
            if (popup->property("visible").toBool())
                return true;
        return false;
    }

    void click(const QString &name) const
    {
        QQuickItem *target = item(name);
        QVERIFY2(target, qPrintable(name));
        const QPointF centre = target->mapToScene(QPointF(target->width(), target->height()) / 2);
        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    }

    QString text(const QString &name) const
    {
        const QQuickItem *found = item(name);
        return found ? found->property("text").toString() : QString();
    }

    HomePageModel *model() const { return window->findChild<HomePageModel *>(); }
    ServiceRowModel *row(const QString &service) const
    {
        const QList<ServiceRowModel *> rows = window->findChildren<ServiceRowModel *>();
        for (ServiceRowModel *row : rows)
            if (row->service() == service)
                return row;
        return nullptr;
    }

    AppRoot root;
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;
    QList<QQmlError> errors;
};

QString money(double amount)
{
    return DoubleParser::toVexaCurrencyFormat(amount);
}

} // namespace

class TestAllowanceScreen : public QObject {
    Q_OBJECT

    StandInService _standIn;

    static void expectNoQmlWarnings(const Screen &screen)
    {
        for (const QQmlError &error : std::as_const(screen.errors))
            qWarning().noquote() << error.toString();
        QVERIFY(screen.errors.isEmpty());
    }

    StandInService::Expected expected(const Screen &screen, const QString &service) const
    {
        const MainBloc *bloc = screen.model()->bloc();
        return _standIn.expected(service.at(0), bloc->periodStart(), bloc->periodEnd(),
                                 StandInService::demoAccount().userId);
    }

    static bool signedIn(const Screen &screen)
    {
        return screen.shown() && QTest::qWaitFor([&] { return screen.isShown("checkButton"); });
    }

    // "Check" pressed on screen; true once the run has ended.
    static bool runToTheEnd(const Screen &screen)
    {
        QSignalSpy ended(screen.model()->bloc(), &MainBloc::totalChanged);
        screen.click("checkButton");
        return !ended.isEmpty() || ended.wait(60000);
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
        Screen screen(_standIn);
        QVERIFY(signedIn(screen));
        QVERIFY(!screen.isShown("resultBlock"));
        QVERIFY(runToTheEnd(screen));
        QTRY_VERIFY(!screen.isOpen("loadingOverlay"));

        double sum = 0.0;
        for (const QString &code : {u"T"_qs, u"P"_qs, u"F"_qs}) {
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
        expectNoQmlWarnings(screen);
    }

    // "Chi tiết" on the food row opens its orders, one card each, and the cards outlive a
    // garbage collection: the screen holds the list it was given.
    void foodDetailOpensItsOrders()
    {
        Screen screen(_standIn);
        QVERIFY(signedIn(screen));
        QVERIFY(runToTheEnd(screen));
        QTRY_VERIFY(!screen.isOpen("loadingOverlay"));
        const StandInService::Expected food = expected(screen, "F");
        QVERIFY(food.count > 0);

        screen.click("detailButtonF");
        QTRY_VERIFY(screen.isShown("detailScreen"));
        QQuickItem *detail = screen.item("detailScreen");
        QCOMPARE(detail->property("title").toString(), QStringLiteral("Giao đồ ăn"));
        QCOMPARE(screen.text("detailTotal"), QStringLiteral("Total : ") + money(food.total));
        screen.engine.collectGarbage();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTRY_COMPARE(screen.item("detailList")->property("count").toInt(), food.count);
        QTRY_VERIFY(screen.isShown("detailCard"));
        expectNoQmlWarnings(screen);
    }

    // With every tick box cleared, "Check" starts nothing and covers nothing.
    void nothingTickedChecksNothing()
    {
        Screen screen(_standIn);
        QVERIFY(signedIn(screen));
        for (const QString &code : {u"T"_qs, u"P"_qs, u"F"_qs})
            screen.click("tick" + code);
        QTRY_VERIFY(screen.model()->bloc()->services().isEmpty());
        for (const QString &code : {u"T"_qs, u"P"_qs, u"F"_qs})
            QVERIFY(!screen.item("tick" + code)->property("checked").toBool());

        QSignalSpy busy(screen.model()->bloc(), &MainBloc::busyChanged);
        screen.click("checkButton");
        QCoreApplication::processEvents();
        QVERIFY(busy.isEmpty());
        QVERIFY(!screen.isOpen("loadingOverlay"));
        QVERIFY(!screen.isShown("resultBlock"));
        expectNoQmlWarnings(screen);
    }
};

QTEST_MAIN(TestAllowanceScreen)
#include "tst_allowance_screen.moc"
