#include "allowance_panel_model.h"
#include "app_shell.h"
#include "config_text.h"
#include "home_page_model.h"
#include "program_window.h"
#include "service_kind.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(TallyvanePlugin)

namespace {

// A shown item under `root` other than `besides` whose text is `text`: a choice of an open list.
QQuickItem *shownItemWithText(QQuickItem *root, const QString &text, const QQuickItem *besides)
{
    for (QQuickItem *item : root->childItems()) {
        if (!item->isVisible())
            continue;
        if (item != besides && item->property("text").toString() == text)
            return item;
        if (QQuickItem *found = shownItemWithText(item, text, besides))
            return found;
    }
    return nullptr;
}

} // namespace

// The program with a screen reader's listener on the session's accessibility bus, as a user of
// one runs it: Qt then sends every change of the tree over the bus while the window changes.
class TestScreenReaderSession : public QObject {
    Q_OBJECT

    StandInService _standIn;
    QProcess _listener;
    QByteArray _heard;

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("no session bus");
        _listener.setProgram(QStringLiteral("/usr/bin/python3"));
        _listener.setArguments({QStringLiteral(ATSPI_LISTENER)});
        _listener.start();
        QVERIFY(_listener.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT((_heard += _listener.readAllStandardOutput()).contains("ready\n"),
                                 20000);
        AppShell::configure();
        _standIn.listen(0);
    }

    void cleanupTestCase()
    {
        _listener.terminate();
        _listener.waitForFinished(5000);
    }

    // Log-out replaces the whole home screen, a month chosen in its list included.
    void logOutAfterAMonthWasChosen()
    {
        ProgramWindow screen(_standIn);
        signInByToken(screen);
        choose(screen, "monthBox", u"Tháng trước"_qs);
        QTRY_COMPARE(screen.model()->selectedMonth(), HomePageModel::months().at(1));
        screen.click("logoutButton");
        QTRY_VERIFY(screen.isShown("loginButton"));
        QTest::qWait(500);
    }

    // Closing the window takes both lists with it, each opened once.
    void closeAfterAThemeAndAMonthWereChosen()
    {
        {
            ProgramWindow screen(_standIn);
            signInByToken(screen);
            choose(screen, "monthBox", u"Tháng trước"_qs);
            choose(screen, "themeBox", u"Tối"_qs);
            QTRY_VERIFY(screen.item("themeBox")->property("currentIndex").toInt() == 2);
        }
        QTest::qWait(500);
    }

    // Where a screen reader is told what happened: a run's end moves the keyboard to the total's
    // words, or to what failed; a notice is said as an alert as it shows, each time.
    void runEndsAndNoticesAreSaid()
    {
        // Offscreen, Qt puts nothing on the accessibility bus.
        if (QGuiApplication::platformName() != u"xcb"_qs)
            QSKIP("the accessibility bus is reached from a display's platform only");
        ProgramWindow screen(_standIn);
        signInByToken(screen);
        _listener.readAllStandardOutput();
        _heard.clear();
        screen.click("checkButton");
        QTRY_VERIFY_WITH_TIMEOUT(screen.isShown("totalText") && !screen.isOpen("loadingOverlay"),
                                 30000);
        QTRY_VERIFY_WITH_TIMEOUT(heard(u"focus:"_qs, u"label\t"_qs + screen.text("totalText")) >= 1,
                                 60000);

        screen.act("shareButton", QAccessibleActionInterface::pressAction());
        QTRY_VERIFY_WITH_TIMEOUT(
            heard(u"state-changed:showing"_qs, u"alert\tĐã chép báo cáo"_qs) == 1, 60000);
        screen.act("shareButton", QAccessibleActionInterface::pressAction());
        QTRY_VERIFY_WITH_TIMEOUT(
            heard(u"state-changed:showing"_qs, u"alert\tĐã chép báo cáo"_qs) == 2, 60000);

        auto *panel = screen.window->findChild<AllowancePanelModel *>();
        QVERIFY(panel);
        panel->editMaxCorp(u"12a"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(
            heard(u"state-changed:showing"_qs, u"alert\tHạn mức không hợp lệ"_qs) == 1, 60000);

        for (const ServiceKind &kind : serviceKinds())
            _standIn.injectFault(configText(kind.historyPath),
                                 StandInService::Fault::closeConnection(), 10);
        panel->editMaxCorp(u"2000000"_qs);
        screen.act("checkButton", QAccessibleActionInterface::pressAction());
        // A later run of the same month that counted nothing: said beside the kept result.
        QTRY_VERIFY_WITH_TIMEOUT(screen.isShown("attemptText") && !screen.isOpen("loadingOverlay"),
                                 30000);
        QTRY_VERIFY_WITH_TIMEOUT(
            heard(u"focus:"_qs, u"label\t"_qs + screen.text("attemptText")) >= 1, 60000);
        _standIn.clearFaults();
    }

private:
    // How many lines the listener has printed with `event` in the event's type and the source
    // (its role, a tab, its name) starting with `source`; for a state, only where it was set.
    int heard(const QString &event, const QString &source)
    {
        _heard += _listener.readAllStandardOutput();
        int count = 0;
        for (const QString &line : QString::fromUtf8(_heard).split(u'\n')) {
            const QString type = line.section(u'\t', 0, 0);
            if (type.contains(event) && line.section(u'\t', 1).startsWith(source) &&
                (!type.contains(u"state-changed"_qs) || line.section(u'\t', -1) == u"1"_qs))
                ++count;
        }
        return count;
    }

    static void signInByToken(ProgramWindow &screen)
    {
        // Activated, as on a desktop: the keyboard goes where the program sends it.
        QVERIFY(screen.active());
        QTRY_VERIFY(screen.isShown("loginButton"));
        screen.click("tokenModeButton");
        QTRY_VERIFY(screen.isShown("tokenField"));
        screen.model()->setTokenText(StandInService::demoAccount().accessToken);
        screen.click("loginButton");
        QTRY_VERIFY(screen.isShown("logoutButton"));
        QTRY_VERIFY(screen.isShown("monthBox"));
        QTRY_VERIFY(!screen.isOpen("loadingOverlay"));
    }

    // Opens the list of `box` with the mouse and clicks `text` in it.
    static void choose(ProgramWindow &screen, const char *box, const QString &text)
    {
        QQuickItem *list = screen.item(QLatin1String(box));
        QVERIFY(list);
        screen.click(QLatin1String(box));
        QTRY_VERIFY(list->property("down").toBool());
        QQuickItem *choice = nullptr;
        QTRY_VERIFY((choice = shownItemWithText(screen.window->contentItem(), text, list)));
        QTest::mouseClick(
            screen.window, Qt::LeftButton, {},
            choice->mapToScene(QPointF(choice->width(), choice->height()) / 2).toPoint());
        QTRY_VERIFY(!list->property("down").toBool());
    }
};

int main(int argc, char *argv[])
{
    // As when a screen reader runs: the bridge to the accessibility bus is on.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QGuiApplication app(argc, argv);
    TestScreenReaderSession test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screen_reader_session.moc"
