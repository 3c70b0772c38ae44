#include "app_shell.h"
#include "check_run.h"
#include "config_text.h"
#include "encoded_config.h"
#include "home_page_model.h"
#include "program_window.h"
#include "service_row_model.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QLoggingCategory>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(TallyvanePlugin)

namespace {

ServiceRowModel *row(const ProgramWindow &screen, const QString &service)
{
    const QList<ServiceRowModel *> rows = screen.window->findChildren<ServiceRowModel *>();
    for (ServiceRowModel *row : rows)
        if (row->service() == service)
            return row;
    return nullptr;
}

// The item lies inside the window, where it can be seen.
bool inView(const ProgramWindow &screen, const QString &name)
{
    const QQuickItem *target = screen.item(name);
    if (!target)
        return false;
    const QRectF box = target->mapRectToScene(QRectF(0, 0, target->width(), target->height()));
    return QRectF(QPointF(0, 0), screen.window->size()).contains(box);
}

// The item that has the keyboard shows it with a ring round it.
bool ringShown(const ProgramWindow &screen, const QString &name)
{
    const QQuickItem *target = screen.item(name);
    const auto *ring = target ? target->findChild<QQuickItem *>(u"focusRing"_qs) : nullptr;
    return ring && ring->isVisible();
}

// Signs in with keys only, from the first start: the keyboard begins in the phone field, Tab
// goes on to the PIN, Enter sends it; the code dialog opens with its field ready and Enter sends
// the code. In token mode, Shift+Tab and Tab reach the mode buttons and Space picks one.
void signInByKeys(const ProgramWindow &screen, bool byPhone)
{
    const StandInAccount demo = StandInService::demoAccount();
    QTRY_VERIFY(screen.hasKeyboard("phoneField"));
    if (byPhone) {
        screen.typeKeys(demo.phone);
        QTest::keyClick(screen.window, Qt::Key_Tab);
        QVERIFY(screen.hasKeyboard("pinField"));
        screen.typeKeys(demo.pin);
        QTest::keyClick(screen.window, Qt::Key_Return);
        QTRY_VERIFY(screen.isOpen("otpDialog"));
        QTRY_VERIFY(screen.hasKeyboard("otpField"));
        screen.typeKeys(demo.otp);
        QTest::keyClick(screen.window, Qt::Key_Return);
    } else {
        QTest::keyClick(screen.window, Qt::Key_Backtab);
        QVERIFY(screen.tabTo("tokenModeButton"));
        QVERIFY(ringShown(screen, "tokenModeButton"));
        QTest::keyClick(screen.window, Qt::Key_Space);
        QTRY_VERIFY(!screen.model()->isLoginByPhone());
        QTRY_VERIFY(screen.hasKeyboard("tokenField"));
        screen.typeKeys(demo.accessToken);
        QTest::keyClick(screen.window, Qt::Key_Enter);
    }
    QTRY_VERIFY(screen.isShown("checkButton"));
    QTRY_VERIFY(!screen.isOpen("loadingOverlay"));
}

// Tab reaches the item, brings it into view and rings it.
bool reach(const ProgramWindow &screen, const QString &name)
{
    return screen.tabTo(name) && QTest::qWaitFor([&] { return inView(screen, name); }) &&
           ringShown(screen, name);
}

} // namespace

class TestKeyboard : public QObject {
    Q_OBJECT

    StandInService _standIn;

private slots:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("tallyvane.*.debug=false"));
        AppShell::configure();
        _standIn.listen(0);
    }
    void init() { _standIn.reset(); }

    void firstEmptyFieldHasTheKeyboard_data()
    {
        QTest::addColumn<QString>("phone"); // typed before the mode changes; empty: none
        QTest::addColumn<bool>("toToken");   // then token mode
        QTest::addColumn<QString>("field");

        QTest::newRow("start: the phone") << "" << false << "phoneField";
        QTest::newRow("token mode: the token") << "" << true << "tokenField";
        QTest::newRow("back to phone with a number: the PIN") << "0901234567" << false
                                                               << "pinField";
    }

    void firstEmptyFieldHasTheKeyboard()
    {
        QFETCH(QString, phone);
        QFETCH(bool, toToken);
        QFETCH(QString, field);
        ProgramWindow screen(_standIn);
        QVERIFY(screen.active());
        QTRY_VERIFY(screen.hasKeyboard("phoneField"));
        if (!phone.isEmpty()) {
            screen.typeKeys(phone);
            screen.click("tokenModeButton");
            QTRY_VERIFY(screen.hasKeyboard("tokenField"));
            screen.act("phoneModeButton", QAccessibleActionInterface::pressAction());
        }
        if (toToken)
            screen.click("tokenModeButton");
        QTRY_VERIFY(screen.hasKeyboard(field));
        screen.expectNoQmlWarnings();
    }

    // Sign-in and a whole run with keys only: a tick box unticked with Space and ticked again
    // with Enter, "Check" with Enter, a row's "Chi tiết" with Enter, and Escape back.
    void signInAndRunByKeysOnly_data()
    {
        QTest::addColumn<bool>("byPhone");
        QTest::newRow("phone, PIN and code") << true;
        QTest::newRow("access token") << false;
    }

    void signInAndRunByKeysOnly()
    {
        QFETCH(bool, byPhone);
        ProgramWindow screen(_standIn);
        QVERIFY(screen.active());
        signInByKeys(screen, byPhone);
        QVERIFY(screen.model()->signedIn());
        // The keyboard left the hidden login fields for the greeting: Enter signs in no more.
        QTRY_VERIFY(screen.hasKeyboard("welcomeHeading"));
        QVERIFY(!screen.hasKeyboard(byPhone ? "pinField" : "tokenField"));
        QSignalSpy loginStarted(screen.model(), &HomePageModel::showLoading);
        QTest::keyClick(screen.window, Qt::Key_Return);
        QCOMPARE(loginStarted.count(), 0);

        ServiceRowModel *parcels = row(screen, u"P"_qs);
        QVERIFY(parcels && parcels->ticked());
        QVERIFY(reach(screen, "tickP"));
        QTest::keyClick(screen.window, Qt::Key_Space);
        QTRY_VERIFY(!parcels->ticked());
        QTest::keyClick(screen.window, Qt::Key_Return);
        QTRY_VERIFY(parcels->ticked());

        QVERIFY(reach(screen, "checkButton"));
        QSignalSpy ended(screen.model()->checkRun(), &CheckRun::finished);
        QTest::keyClick(screen.window, Qt::Key_Return);
        QVERIFY(ended.wait(60000));
        QTRY_VERIFY(!screen.isOpen("loadingOverlay"));
        QTRY_VERIFY(screen.isShown("resultBlock"));

        QVERIFY(reach(screen, "detailButtonF"));
        QTest::keyClick(screen.window, Qt::Key_Return);
        QTRY_VERIFY(screen.isShown("detailScreen"));
        QTRY_VERIFY(screen.hasKeyboard("detailList"));
        QTest::keyClick(screen.window, Qt::Key_Escape);
        QTRY_VERIFY(!screen.isShown("detailScreen"));
        QVERIFY(screen.isShown("checkButton"));
        screen.expectNoQmlWarnings();
    }

    // On a signed-in screen: the first Down on "Check cho" picks the next month; Escape over a
    // run stops it, the overlay staying until it has; Enter presses the title bar's buttons and
    // a dialog's "OK".
    void keysOnASignedInScreen()
    {
        ProgramWindow screen(_standIn);
        QVERIFY(screen.active());
        signInByKeys(screen, false);

        QVERIFY(reach(screen, "monthBox"));
        QTest::keyClick(screen.window, Qt::Key_Down);
        QTRY_COMPARE(screen.model()->selectedMonth(), HomePageModel::months().at(1));
        QTest::keyClick(screen.window, Qt::Key_Up);
        QTRY_COMPARE(screen.model()->selectedMonth(), HomePageModel::months().at(0));

        _standIn.injectFault(u"api/transport/history"_qs,
                             StandInService::Fault::latency(std::chrono::seconds(20)), 5);
        QVERIFY(reach(screen, "checkButton"));
        QTest::keyClick(screen.window, Qt::Key_Return);
        QTRY_VERIFY(screen.isOpen("loadingOverlay"));
        QTRY_VERIFY(screen.hasKeyboard("stopButton"));
        CheckRun *run = screen.model()->checkRun();
        // The overlay is there for as long as the run goes on.
        QMetaObject::Connection watch = connect(run, &CheckRun::busyChanged, this, [&] {
            QVERIFY(run->busy() || screen.isOpen("loadingOverlay"));
        });
        QTest::keyClick(screen.window, Qt::Key_Escape);
        QVERIFY(screen.isOpen("loadingOverlay") || !run->busy());
        QTRY_VERIFY_WITH_TIMEOUT(!run->busy(), 5000);
        disconnect(watch);
        QTRY_VERIFY(!screen.isOpen("loadingOverlay"));
        _standIn.clearFaults();

        QVERIFY(reach(screen, "changeLogLink"));
        QTest::keyClick(screen.window, Qt::Key_Return);
        QTRY_VERIFY(screen.isOpen("simpleDialog"));
        QVERIFY(screen.tabTo("simpleDialogOk"));
        QTest::keyClick(screen.window, Qt::Key_Enter);
        QTRY_VERIFY(!screen.isOpen("simpleDialog"));

        QVERIFY(reach(screen, "logoutButton"));
        QTest::keyClick(screen.window, Qt::Key_Return);
        QTRY_VERIFY(screen.isShown("loginButton"));
        screen.expectNoQmlWarnings();
    }

    // A wrong code leaves the dialog asking, saying why, its field empty and with the keyboard;
    // Escape is "Hủy"; neither has another code sent.
    void codeDialogByKeys()
    {
        const StandInAccount demo = StandInService::demoAccount();
        ProgramWindow screen(_standIn);
        QVERIFY(screen.active());
        QTRY_VERIFY(screen.hasKeyboard("phoneField"));
        screen.typeKeys(demo.phone);
        QTest::keyClick(screen.window, Qt::Key_Tab);
        screen.typeKeys(demo.pin);
        QTest::keyClick(screen.window, Qt::Key_Return);
        QTRY_VERIFY(screen.isOpen("otpDialog"));
        QTRY_VERIFY(screen.hasKeyboard("otpField"));
        _standIn.clearRequests();

        QTest::keyClick(screen.window, Qt::Key_Return);
        QTRY_VERIFY(screen.isShown("otpError"));
        QCOMPARE(screen.text("otpError"), u"Vui lòng nhập OTP"_qs);
        screen.typeKeys(u"000000"_qs);
        QTest::keyClick(screen.window, Qt::Key_Return);
        QTRY_COMPARE(screen.text("otpError"), u"Mã OTP không đúng hoặc đã hết hạn"_qs);
        QTRY_VERIFY(screen.isOpen("otpDialog") && !screen.isOpen("loadingOverlay"));
        QTRY_VERIFY(screen.hasKeyboard("otpField"));
        QCOMPARE(screen.text("otpField"), QString());
        QCOMPARE(screen.model()->errorMessage(), QString());

        QTest::keyClick(screen.window, Qt::Key_Escape);
        QTRY_VERIFY(!screen.isOpen("otpDialog"));
        const auto calls = _standIn.requests(configText(EncodedConfig::pathPhoneLogin));
        QCOMPARE(calls.size(), 1);
        QVERIFY(!calls[0].value(u"login_otp"_qs).isNull());
        QVERIFY(!screen.model()->signedIn());
        screen.expectNoQmlWarnings();
    }

    // Escape puts the update notice off, opening nothing; the next start offers it again.
    void escapeClosesTheUpdateNotice()
    {
        StandInService newer(StandInOptions{.latestVersion = u"99.0.0"_qs});
        newer.listen(0);
        ProgramWindow screen(newer);
        QVERIFY(screen.active());
        QTRY_VERIFY(screen.isOpen("updateNotice"));
        QTest::keyClick(screen.window, Qt::Key_Escape);
        QTRY_VERIFY(!screen.isOpen("updateNotice"));
        QVERIFY(screen.opener->opened.isEmpty());
        screen.expectNoQmlWarnings();
    }

    // The detail list scrolls with the arrows and page keys, and each way back leaves it.
    void detailScreenByKeys_data()
    {
        QTest::addColumn<int>("way"); // 0: Escape, 1: Alt+Left, 2: the mouse's Back button
        QTest::newRow("Escape") << 0;
        QTest::newRow("Alt+Left") << 1;
        QTest::newRow("Back mouse button") << 2;
    }

    void detailScreenByKeys()
    {
        QFETCH(int, way);
        const StandInAccount demo = StandInService::demoAccount();
        ProgramWindow screen(
            _standIn,
            QStringLiteral(R"({"userInfo":{"user_name":"%1","user_id":"%2"},"selectedService":"F"})")
                .arg(demo.userName, demo.userId),
            demo);
        QVERIFY(screen.active());
        QTRY_VERIFY(screen.isShown("checkButton"));
        QSignalSpy ended(screen.model()->checkRun(), &CheckRun::finished);
        screen.click("checkButton");
        QVERIFY(ended.wait(60000));
        QTRY_VERIFY(!screen.isOpen("loadingOverlay"));
        QTRY_VERIFY(screen.isShown("detailButtonF"));
        screen.click("detailButtonF");
        QTRY_VERIFY(screen.hasKeyboard("detailList"));
        QTRY_VERIFY(!screen.find("stack")->property("busy").toBool());
        QQuickItem *list = screen.item("detailList");
        const auto y = [list] { return list->property("contentY").toReal(); };
        QTRY_VERIFY(list->property("contentHeight").toReal() > 2 * list->height());

        // Positions only compare loosely: the length of cards not yet made is an estimate.
        const qreal top = y();
        QTest::keyClick(screen.window, Qt::Key_Down);
        QTRY_VERIFY(y() > top);
        const qreal line = y() - top;
        QTest::keyClick(screen.window, Qt::Key_Up);
        QTRY_VERIFY(y() < top + line);
        const qreal before = y();
        QTest::keyClick(screen.window, Qt::Key_PageDown);
        QTRY_VERIFY(y() - before > 2 * line);
        const qreal paged = y();
        QTest::keyClick(screen.window, Qt::Key_PageUp);
        QTRY_VERIFY(y() < paged - 2 * line);
        QTest::keyClick(screen.window, Qt::Key_End);
        // Far down the list, beyond what a page key reaches.
        QTRY_VERIFY(y() > paged + list->height());
        // The last card whole at the bottom, though the heights of the cards not made before
        // were guessed, and still there once everything is laid out.
        const auto *cards = list->property("model").value<QAbstractItemModel *>();
        const QString lastCard =
            cards->index(cards->rowCount() - 1, 0)
                .data(cards->roleNames().key("engagementText"))
                .toString();
        const auto lastCardWhole = [list, &lastCard, &y] {
            const auto *content = list->property("contentItem").value<QQuickItem *>();
            for (const QQuickItem *card : content->childItems()) {
                if (card->objectName() == QStringLiteral("detailCard") && card->isVisible() &&
                    card->property("engagementText").toString() == lastCard)
                    return card->y() >= y() - 0.5 &&
                           card->y() + card->height() <= y() + list->height() + 0.5 &&
                           list->property("atYEnd").toBool();
            }
            return false;
        };
        QTRY_VERIFY(lastCardWhole());
        QTest::qWait(200);
        QVERIFY(lastCardWhole());
        QTest::keyClick(screen.window, Qt::Key_Home);
        QTRY_VERIFY(list->property("atYBeginning").toBool());

        QVERIFY(screen.isShown("detailScreen"));
        if (way == 0)
            QTest::keyClick(screen.window, Qt::Key_Escape);
        else if (way == 1)
            QTest::keyClick(screen.window, Qt::Key_Left, Qt::AltModifier);
        else
            QTest::mouseClick(screen.window, Qt::BackButton, {},
                              QPoint(screen.window->width() / 2, screen.window->height() / 2));
        QTRY_VERIFY(!screen.isShown("detailScreen"));
        QCOMPARE(screen.find("stack")->property("depth").toInt(), 1);
        screen.expectNoQmlWarnings();
    }
};

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
