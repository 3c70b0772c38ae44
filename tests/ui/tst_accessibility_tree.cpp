/*
 * Checks that the program's QML window gives screen readers a usable accessibility tree, and that
 * its controls answer accessible actions and keys as a click does. Each test builds a
 * ProgramWindow against the shared StandInService and drives it to a screen by clicks, typing,
 * keys or accessible actions. It then reads the tree through QAccessible. collect flattens the
 * shown tree into Node snapshots, and controlRole, actedOn, shownWords and enabledFaults judge
 * them. Faults are gathered as described lines and reported together. Daily-check tests hold a
 * MemoryUserTimer to watch the window while a request is pending.
 */
#include "allowance_panel_model.h"
#include "app_shell.h"
#include "config_text.h"
#include "home_page_model.h"
#include "program_window.h"
#include "service_kind.h"
#include "service_row_model.h"

#include <QAccessible>
#include <QLoggingCategory>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <memory>

// The QML plugin is linked statically, so this macro imports it and registers its types before any
// window loads its QML.
Q_IMPORT_QML_PLUGIN(TallyvanePlugin)

namespace {

// The action names as QAccessibleActionInterface defines them. They are passed to
// ProgramWindow::act and also serve as data rows, so press and toggle run through the same test
// body.
const QString press = QAccessibleActionInterface::pressAction();
const QString toggle = QAccessibleActionInterface::toggleAction();

// What a screen reader finds on one node of the tree.
struct Node {
    // The QObject behind the interface, which may be null; describe and enabledFaults both guard
    // against null, and enabledFaults skips anything that is not a QQuickItem.
    QObject *object = nullptr;
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QString description;
    // A snapshot taken at collection time; later checks read this copy, not the live state.
    QAccessible::State state;
    // Empty when the node has no action interface. A disabled control must also report an empty
    // list here.
    QStringList actions;
};

// The shown part of the tree under `node`, depth first.
void collect(QAccessibleInterface *node, QList<Node> &nodes)
{
    // An invisible node is dropped together with its whole subtree, so the list holds only what a
    // reader can reach. A null child returned by child(i) ends that branch the same way.
    if (!node || node->state().invisible)
        return;
    QAccessibleActionInterface *actions = node->actionInterface();
    // Each parent is appended before its children, and the children follow in index order. The
    // result is a depth-first order that the masked-name comparison relies on.
    nodes.append({node->object(), node->role(), node->text(QAccessible::Name),
                  node->text(QAccessible::Description), node->state(),
                  actions ? actions->actionNames() : QStringList()});
    for (int i = 0; i < node->childCount(); ++i)
        collect(node->child(i), nodes);
}

QList<Node> shownTree(const ProgramWindow &screen)
{
    QList<Node> nodes;
    // Starts from the window's own interface; when there is none, the list stays empty.
    collect(QAccessible::queryAccessibleInterface(screen.window), nodes);
    return nodes;
}

// The role a control's type calls for; NoRole for what is no control. The most derived type
// known decides: a check box is a button too.
QAccessible::Role controlRole(const QObject *object)
{
    // The class names are matched exactly. A type declared in QML has its own meta-object whose
    // superclass chain leads to one of these C++ controls, so the walk below still finds it.
    static const QList<std::pair<const char *, QAccessible::Role>> roles = {
        {"QQuickCheckBox", QAccessible::CheckBox},
        {"QQuickSwitch", QAccessible::CheckBox},
        {"QQuickRadioButton", QAccessible::RadioButton},
        {"QQuickComboBox", QAccessible::ComboBox},
        {"QQuickSpinBox", QAccessible::SpinBox},
        {"QQuickTextField", QAccessible::EditableText},
        {"QQuickTextInput", QAccessible::EditableText},
        {"QQuickTabButton", QAccessible::PageTab},
        {"QQuickAbstractButton", QAccessible::Button},
    };
    // The walk goes from the most derived type upward and returns at the first level that matches.
    // A QQuickSwitch therefore yields CheckBox before its button ancestor could yield Button. A
    // null object skips the loop and gives NoRole.
    for (const QMetaObject *type = object ? object->metaObject() : nullptr; type;
         type = type->superClass()) {
        for (const auto &[className, role] : roles)
            if (qstrcmp(type->className(), className) == 0)
                return role;
    }
    return QAccessible::NoRole;
}

// These are the roles a user acts on. Nodes with them must carry a name and are listed as
// controls, and disabledControlsSaySo reads this list when it gathers greyed controls.
bool actedOn(QAccessible::Role role)
{
    // Roles missing from this switch, Heading and ProgressBar among them, count as nothing to act
    // on.
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::SpinBox:
    case QAccessible::EditableText:
    case QAccessible::Slider:
    case QAccessible::Dial:
    case QAccessible::Link:
    case QAccessible::PageTab:
    case QAccessible::MenuItem:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
        return true;
    default:
        return false;
    }
}

// A button's shown words, which its name must keep; a glyph ("‹") is no words and its name says
// what it does instead.
QString shownWords(const QObject *object)
{
    // Only a known control with a text property has words to keep. When the object is null,
    // controlRole gives NoRole, and the short circuit keeps the property call from running.
    if (controlRole(object) == QAccessible::NoRole || !object->property("text").isValid())
        return {};
    const QString text = object->property("text").toString();
    // A text with at least one letter is returned whole, so a button showing "Login" must have a
    // name containing "Login". A lone "‹" has no letter and gives an empty string, which skips the
    // check.
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetter(); })
               ? text
               : QString();
}

// Builds one line for a fault message from the role, the accessible name, the objectName and the
// class name, in that order. QDebug quotes the strings, and a null object leaves the last two
// empty.
QString describe(const Node &node)
{
    QString line;
    QDebug(&line) << node.role << node.name
                  << (node.object ? node.object->objectName() : QString())
                  << (node.object ? node.object->metaObject()->className() : "");
    return line;
}

// A node whose state says otherwise than its item's `enabled`, or that offers an action while
// its item is not enabled.
QStringList enabledFaults(const QList<Node> &nodes)
{
    QStringList faults;
    for (const Node &node : nodes) {
        const auto *item = qobject_cast<const QQuickItem *>(node.object);
        if (!item)
            continue;
        // Equality here is the fault. Either the node says disabled while the item is enabled, or
        // it says enabled while the item is not.
        if (bool(node.state.disabled) == item->isEnabled())
            faults.append(u"disabled said "_qs + (node.state.disabled ? u"yes"_qs : u"no"_qs) +
                          u": "_qs + describe(node));
        // A disabled item must offer neither focus nor any action. The offending action names go
        // into the message so the culprit is visible.
        if (!item->isEnabled() && (node.state.focusable || !node.actions.isEmpty()))
            faults.append(u"disabled but focusable or acting ("_qs + node.actions.join(u',') +
                          u"): "_qs + describe(node));
    }
    return faults;
}

ServiceRowModel *row(const ProgramWindow &screen, const QString &service)
{
    // Finds the window's ServiceRowModel for a service code such as "P" and returns null when none
    // matches. tickByAction verifies the result; the other callers dereference it directly.
    const QList<ServiceRowModel *> rows = screen.window->findChildren<ServiceRowModel *>();
    for (ServiceRowModel *row : rows)
        if (row->service() == service)
            return row;
    return nullptr;
}

QString signedInRecord()
{
    const StandInAccount demo = StandInService::demoAccount();
    // The sign-in record a window starts from: the demo account's user name and id, with "T,P,F"
    // selecting all three services. That selection is why every tick starts ticked.
    return QStringLiteral(R"({"userInfo":{"user_name":"%1","user_id":"%2"},)"
                          R"("selectedService":"T,P,F"})")
        .arg(demo.userName, demo.userId);
}

QString greeting()
{
    // The heading expected on signed-in screens: a fixed prefix followed by the demo account's
    // user name.
    return u"Chào mừng "_qs + StandInService::demoAccount().userName;
}

// "Check" through its accessible action; true once the run has ended and its overlay is gone.
bool runByAction(const ProgramWindow &screen)
{
    // The spy is made before the press, so a run that finishes at once is still caught.
    QSignalSpy ended(screen.model()->checkRun(), &CheckRun::finished);
    screen.act("checkButton", press);
    // A failed act stops here without waiting. Otherwise it waits up to 60 s for finished, then up
    // to qWaitFor's default 5 s for the loading overlay to close.
    return !QTest::currentTestFailed() && ended.wait(60000) &&
           QTest::qWaitFor([&] { return !screen.isOpen("loadingOverlay"); });
}

} // namespace

// One StandInService serves every test; it starts listening once in initTestCase and is reset
// before each test.
class TestAccessibilityTree : public QObject {
    Q_OBJECT

    StandInService _standIn;

private slots:
    void initTestCase()
    {
        // Silences debug output from the program's own logging categories during the run.
        QLoggingCategory::setFilterRules(QStringLiteral("tallyvane.*.debug=false"));
        // Called once, before any ProgramWindow is made.
        AppShell::configure();
        _standIn.listen(0);
    }
    // Qt runs init before every test function and every data row. Each run therefore starts from a
    // reset service, and the latency fault injected in progressBarSaysItsShare does not leak into
    // later tests.
    void init() { _standIn.reset(); }

    // Every shown control has a name and the role of its type; masked fields keep their label;
    // page titles are headings; the "Chi tiết" buttons say whose orders they open.
    void everyControlIsNamedWithItsRole_data()
    {
        QTest::addColumn<QString>("screenName");
        QTest::addColumn<QStringList>("masked");   // names of the password fields
        QTest::addColumn<QStringList>("headings"); // at least these
        QTest::addColumn<QStringList>("controls"); // at least controls by these names

        // Login screens and the panel show the version as a heading, "v" followed by
        // HomePageModel::version().
        const QString version = u"v"_qs + HomePageModel::version();
        // The first column picks the path the test body takes to reach the screen. masked is
        // compared exactly, order included, while headings and controls are only minimums.
        QTest::newRow("login by phone")
            << "phone" << QStringList{u"Mã PIN"_qs} << QStringList{version, u"Đăng nhập bằng"_qs}
            << QStringList{u"SDT"_qs, u"Access token"_qs, u"Số điện thoại"_qs, u"Login"_qs};
        QTest::newRow("login by token")
            << "token" << QStringList{u"Paste vô đây, qua xin backend là có"_qs}
            << QStringList{version} << QStringList{u"Login"_qs};
        QTest::newRow("code dialog") << "code" << QStringList{u"Mã PIN"_qs} << QStringList{u"Nhập OTP đã gởi về SDT"_qs}
                                     << QStringList{u"Nhập OTP đã gởi về SDT"_qs, u"Hủy"_qs,
                                                    u"Xác thực OTP"_qs};
        QTest::newRow("change log") << "changeLog" << QStringList{u"Mã PIN"_qs}
                                    << QStringList{version}
                                    << QStringList{u"Change log"_qs, u"OK"_qs, u"Giao diện"_qs};
        // The panel after a run in this same window, with every service ticked by signedInRecord.
        QTest::newRow("allowance after a run")
            << "allowance" << QStringList()
            << QStringList{version, greeting(), u"Chọn dịch vụ"_qs}
            << QStringList{u"Check cho"_qs, u"Max corp"_qs, u"Vận chuyển"_qs,
                           u"Chi tiết Vận chuyển"_qs, u"Chi tiết Giao hàng"_qs,
                           u"Chi tiết Giao đồ ăn"_qs, u"Check"_qs, u"Các tháng đã check"_qs,
                           u"Share kết quả"_qs, u"Lưu báo cáo…"_qs, u"Xuất CSV"_qs,
                           u"Tự check mỗi ngày lúc"_qs, u"Giờ check mỗi ngày"_qs,
                           u"Giao diện"_qs, u"Đăng xuất"_qs};
        // A second window that shows the result stored by a first one; no run happens in it.
        QTest::newRow("result kept from the last start")
            << "kept" << QStringList() << QStringList{greeting(), u"Chọn dịch vụ"_qs}
            << QStringList{u"Check"_qs, u"Chi tiết Vận chuyển"_qs, u"Chi tiết Giao hàng"_qs,
                           u"Chi tiết Giao đồ ăn"_qs};
        QTest::newRow("detail screen") << "detail" << QStringList() << QStringList{u"Giao đồ ăn"_qs}
                                       << QStringList{u"Quay lại"_qs};
        QTest::newRow("months checked") << "history" << QStringList()
                                        << QStringList{u"Các tháng đã check"_qs}
                                        << QStringList{u"Quay lại"_qs};
    }

    void everyControlIsNamedWithItsRole()
    {
        QFETCH(QString, screenName);
        QFETCH(QStringList, masked);
        QFETCH(QStringList, headings);
        QFETCH(QStringList, controls);
        const StandInAccount demo = StandInService::demoAccount();
        // These four screens start from the signed-in record and the demo account. The rest start
        // signed out, with an empty record and a default-constructed account.
        const bool signedIn = QStringList{u"allowance"_qs, u"detail"_qs, u"history"_qs,
                                          u"kept"_qs}
                                  .contains(screenName);
        // The same store is handed to both windows in the "kept" row, so the second window finds
        // the result of the first one's run.
        auto results = std::make_shared<MemoryResultStore>();
        // The earlier window lives only inside this block and is destroyed before the window under
        // test is made.
        if (screenName == u"kept"_qs) {
            // A run before this start.
            ProgramWindow before(_standIn, signedInRecord(), demo, results);
            QVERIFY(before.shown());
            QTRY_VERIFY(before.isShown("checkButton"));
            QVERIFY(runByAction(before));
        }
        ProgramWindow screen(_standIn, signedIn ? signedInRecord() : QString(),
                             signedIn ? demo : StandInAccount(), results);
        QVERIFY(screen.shown());
        // No run is started here; the test waits for the kept result and its first detail button
        // to show.
        if (screenName == u"kept"_qs) {
            QTRY_VERIFY(screen.isShown("keptResult"));
            QTRY_VERIFY(screen.isShown("keptDetailButton0"));
        } else if (signedIn) {
            QTRY_VERIFY(screen.isShown("checkButton"));
            QVERIFY(runByAction(screen));
            // The button that pushes the page to inspect; nullptr for "allowance", which stays on
            // the panel.
            const char *pushed = screenName == u"detail"_qs    ? "detailButtonF"
                                 : screenName == u"history"_qs ? "historyButton"
                                                               : nullptr;
            if (pushed) {
                screen.act(pushed, press);
                QTRY_VERIFY(screen.isShown(screenName == u"detail"_qs ? "detailScreen"
                                                                      : "periodHistory"));
                // Waits until the stack's busy property is false, so the tree is read after the
                // push has settled.
                QTRY_VERIFY(!screen.find("stack")->property("busy").toBool());
            }
        } else if (screenName == u"changeLog"_qs) {
            // The change log opens in the simple dialog.
            screen.act("changeLogLink", press);
            QTRY_VERIFY(screen.isOpen("simpleDialog"));
        } else {
            QTRY_VERIFY(screen.isShown("loginPanel"));
            if (screenName == u"token"_qs) {
                screen.click("tokenModeButton");
                QTRY_VERIFY(screen.isShown("tokenField"));
            } else if (screenName == u"code"_qs) {
                // Real credentials are entered so the OTP dialog opens. The loading overlay is
                // waited out so its nodes are not read with the dialog's.
                screen.type("phoneField", demo.phone);
                screen.type("pinField", demo.pin);
                screen.click("loginButton");
                QTRY_VERIFY(screen.isOpen("otpDialog"));
                QTRY_VERIFY(!screen.isOpen("loadingOverlay"));
            }
        }

        const QList<Node> nodes = shownTree(screen);
        QStringList faults;
        QStringList maskedNames;
        QStringList headingNames;
        QStringList controlNames;
        for (const Node &node : nodes) {
            // Only nodes whose type is a known control have an expected role; every other node
            // skips the role check.
            const QAccessible::Role expected = controlRole(node.object);
            if (expected != QAccessible::NoRole && node.role != expected)
                faults.append(u"wrong role: "_qs + describe(node));
            // A name is required either by the role or by the type. A control that also shows the
            // wrong role gets both faults.
            if ((actedOn(node.role) || expected != QAccessible::NoRole) &&
                node.name.trimmed().isEmpty())
                faults.append(u"no name: "_qs + describe(node));
            // Boxes must say they are checkable, or a reader cannot announce them as on or off.
            if ((node.role == QAccessible::CheckBox || node.role == QAccessible::RadioButton) &&
                !node.state.checkable)
                faults.append(u"not said to be on or off: "_qs + describe(node));
            if (const QString words = shownWords(node.object);
                !words.isEmpty() && !node.name.contains(words))
                faults.append(u"name without its label \""_qs + words + u"\": "_qs +
                              describe(node));
            // Password fields are gathered in tree order for the exact comparison with the masked
            // column.
            if (node.state.passwordEdit) {
                maskedNames.append(node.name);
                // Whatever a reader makes of a masked field's name, the label stays with it.
                if (node.description != node.name)
                    faults.append(u"masked field without its label: "_qs + describe(node));
            }
            if (node.role == QAccessible::Heading)
                headingNames.append(node.name);
            if (actedOn(node.role))
                controlNames.append(node.name);
        }
        faults += enabledFaults(nodes);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        // Compares the whole list, so a row with an empty masked column fails if any password
        // field is shown.
        QCOMPARE(maskedNames, masked);
        for (const QString &heading : std::as_const(headings))
            // A detail screen's heading goes on with its count and period.
            QVERIFY2(std::any_of(headingNames.cbegin(), headingNames.cend(),
                                 [&heading](const QString &name) {
                                     // Matches "Giao đồ ăn" itself or "Giao đồ ăn · " followed by
                                     // anything, but not "Giao đồ ăn" directly followed by other
                                     // text.
                                     return name == heading || name.startsWith(heading + u" · "_qs);
                                 }),
                     qPrintable(heading + u" in "_qs + headingNames.join(u'|')));
        for (const QString &control : std::as_const(controls))
            QVERIFY2(controlNames.contains(control), qPrintable(control));
        // On the panel, each tick box must be checkable, and its checked state must equal its row
        // model's ticked().
        if (screenName == u"allowance"_qs) {
            for (const QString &code : {u"T"_qs, u"P"_qs, u"F"_qs}) {
                QAccessibleInterface *tick = screen.accessible("tick" + code);
                QVERIFY(tick);
                QVERIFY(tick->state().checkable);
                QCOMPARE(bool(tick->state().checked), row(screen, code)->ticked());
            }
        }
        // Any QML warning raised while the screen was built fails the row.
        screen.expectNoQmlWarnings();
    }

    // Greyed controls say so, with no action to take: "Check" with every service cleared, the
    // daily switch and its hour where the session has no timer.
    void disabledControlsSaySo()
    {
        // answers set to false makes the session report no timer; the test then waits for the
        // daily switch to grey out.
        auto timer = std::make_shared<MemoryUserTimer>();
        timer->answers = false;
        // The empty braces leave the result store to the window; the timer is this test's own.
        ProgramWindow screen(_standIn, signedInRecord(), StandInService::demoAccount(), {}, timer);
        QVERIFY(screen.shown());
        QTRY_VERIFY(screen.isShown("checkButton"));
        QVERIFY(runByAction(screen));
        QTRY_VERIFY(!screen.item("dailyCheckSwitch")->isEnabled());
        // Clearing all three services must disable "Check".
        for (const QString &code : {u"T"_qs, u"P"_qs, u"F"_qs})
            screen.act("tick" + code, press);
        QTRY_VERIFY(!screen.item("checkButton")->isEnabled());
        QVERIFY(!screen.item("dailyCheckHour")->isEnabled());

        const QList<Node> nodes = shownTree(screen);
        QStringList disabled;
        // Collects the objectName of every disabled node that has an acted-on role; such nodes are
        // assumed to have an object.
        for (const Node &node : nodes)
            if (node.state.disabled && actedOn(node.role))
                disabled.append(node.object->objectName());
        for (const char *name : {"checkButton", "dailyCheckSwitch", "dailyCheckHour"})
            QVERIFY2(disabled.contains(QLatin1String(name)), name);
        const QStringList faults = enabledFaults(nodes);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        screen.expectNoQmlWarnings();
    }

    // A screen reader chooses in "Check cho" and "Giao diện" by stepping, and opens their lists
    // by a press.
    void choiceBoxesByAction()
    {
        ProgramWindow screen(_standIn, signedInRecord(), StandInService::demoAccount());
        QVERIFY(screen.shown());
        QTRY_VERIFY(screen.isShown("monthBox"));
        // Starting from months().at(0), one increase moves the selection to index 1 and one
        // decrease moves it back.
        screen.act("monthBox", QAccessibleActionInterface::increaseAction());
        QTRY_COMPARE(screen.model()->selectedMonth(), HomePageModel::months().at(1));
        screen.act("monthBox", QAccessibleActionInterface::decreaseAction());
        QTRY_COMPARE(screen.model()->selectedMonth(), HomePageModel::months().at(0));

        QObject *theme = screen.find("themeBox");
        // The theme is checked relative to where it starts, so the test does not depend on the
        // stored choice.
        const int before = theme->property("currentIndex").toInt();
        screen.act("themeBox", QAccessibleActionInterface::increaseAction());
        QTRY_COMPARE(theme->property("currentIndex").toInt(), before + 1);
        screen.act("themeBox", press);
        // A press opens the list, which shows as down being true.
        QTRY_VERIFY(theme->property("down").toBool());
        screen.expectNoQmlWarnings();
    }

    // A screen reader's press or toggle on a mode button picks that mode, as a click does.
    void modeByAction_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("press") << press;
        QTest::newRow("toggle") << toggle;
    }

    void modeByAction()
    {
        QFETCH(QString, action);
        // A signed-out window, which opens on the login panel.
        ProgramWindow screen(_standIn);
        QVERIFY(screen.shown());
        QTRY_VERIFY(screen.isShown("loginPanel"));

        screen.act("tokenModeButton", action);
        // Checked right after the action without waiting: the model changes at once, and only the
        // fields' visibility needs QTRY.
        QVERIFY(!screen.model()->isLoginByPhone());
        QTRY_VERIFY(screen.isShown("tokenField"));
        QVERIFY(!screen.isShown("pinField"));
        QVERIFY(screen.accessible("tokenModeButton")->state().checked);
        QVERIFY(!screen.accessible("phoneModeButton")->state().checked);
        // Again on the chosen one: it stays chosen.
        screen.act("tokenModeButton", action);
        QVERIFY(!screen.model()->isLoginByPhone());
        QVERIFY(screen.accessible("tokenModeButton")->state().checked);

        screen.act("phoneModeButton", action);
        QVERIFY(screen.model()->isLoginByPhone());
        QTRY_VERIFY(screen.isShown("pinField"));
        QVERIFY(screen.accessible("phoneModeButton")->state().checked);
        screen.expectNoQmlWarnings();
    }

    // A press or toggle on a tick box flips the service once, and the box says so; with every
    // box cleared, a press on the disabled "Check" starts nothing.
    void tickByAction_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("press") << press;
        QTest::newRow("toggle") << toggle;
    }

    void tickByAction()
    {
        QFETCH(QString, action);
        ProgramWindow screen(_standIn, signedInRecord(), StandInService::demoAccount());
        QVERIFY(screen.shown());
        QTRY_VERIFY(screen.isShown("checkButton"));

        for (const QString &code : {u"T"_qs, u"P"_qs, u"F"_qs}) {
            ServiceRowModel *service = row(screen, code);
            QVERIFY(service && service->ticked());
            // One action must flip the service exactly once. The model and the box's checked state
            // are read right after it, with no wait.
            screen.act("tick" + code, action);
            QVERIFY(!service->ticked());
            QVERIFY(!screen.accessible("tick" + code)->state().checked);
        }
        QVERIFY(!screen.item("checkButton")->isEnabled());
        QAccessibleInterface *check = screen.accessible("checkButton");
        QVERIFY(check->state().disabled);
        // The disabled "Check" offers no actions, yet doAction is still called on it. 50 ms later
        // no run may be busy and no overlay open.
        QVERIFY(check->actionInterface()->actionNames().isEmpty());
        check->actionInterface()->doAction(press);
        QTest::qWait(50);
        QVERIFY(!screen.model()->checkRun()->busy());
        QVERIFY(!screen.isOpen("loadingOverlay"));

        // Ticking one service again is enough to re-enable "Check".
        screen.act("tickF", action);
        QVERIFY(row(screen, u"F"_qs)->ticked());
        QVERIFY(screen.accessible("tickF")->state().checked);
        QVERIFY(screen.item("checkButton")->isEnabled());
        screen.expectNoQmlWarnings();
    }

    // Sign-in, the code, a run, a row's orders and the way back, all through presses.
    void signInAndRunByActions()
    {
        const StandInAccount demo = StandInService::demoAccount();
        ProgramWindow screen(_standIn);
        QVERIFY(screen.shown());
        screen.type("phoneField", demo.phone);
        screen.type("pinField", demo.pin);
        screen.act("loginButton", press);
        QTRY_VERIFY(screen.isOpen("otpDialog"));
        QTRY_VERIFY(!screen.isOpen("loadingOverlay"));
        // Cancelling the code must return to the login panel, from which the second sign-in
        // starts.
        screen.act("otpCancelButton", press);
        QTRY_VERIFY(!screen.isOpen("otpDialog"));
        QVERIFY(screen.isShown("loginPanel"));

        screen.act("loginButton", press);
        QTRY_VERIFY(screen.isOpen("otpDialog"));
        QTRY_VERIFY(!screen.isOpen("loadingOverlay"));
        screen.type("otpField", demo.otp);
        screen.act("otpVerifyButton", press);
        QTRY_VERIFY(screen.isShown("checkButton"));
        QTRY_VERIFY(!screen.isOpen("loadingOverlay"));

        QVERIFY(runByAction(screen));
        QTRY_VERIFY(screen.isShown("resultBlock"));
        screen.act("detailButtonF", press);
        QTRY_VERIFY(screen.isShown("detailScreen"));
        // The service first, then its count and period.
        QVERIFY(screen.item("detailScreen")->property("title").toString().startsWith(
            u"Giao đồ ăn · "_qs));
        QTRY_VERIFY(!screen.find("stack")->property("busy").toBool());
        screen.act("backButton", press);
        QTRY_VERIFY(!screen.isShown("detailScreen"));
        // Depth 1 means only the base page is left after going back.
        QCOMPARE(screen.find("stack")->property("depth").toInt(), 1);

        screen.act("logoutButton", press);
        QTRY_VERIFY(screen.isShown("loginPanel"));
        screen.expectNoQmlWarnings();
    }

    void panelButtonByActionOrKey_data()
    {
        // kept picks a window that shows the result of a previous start instead of running in this
        // one.
        QTest::addColumn<bool>("kept");      // on the result kept from the last start
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");        // once Tab has reached it; 0: a press
        QTest::addColumn<QString>("opens");  // a pushed page or a file dialog
        QTest::addColumn<QString>("title");  // of the pushed page

        // A key of 0 means the accessible press is used instead of a key. Space and Return are
        // sent once Tab has moved focus to the button.
        const QList<std::pair<const char *, int>> ways = {
            {"pressed", 0}, {"Space", Qt::Key_Space}, {"Enter", Qt::Key_Return}};
        for (const auto &[way, key] : ways) {
            QTest::addRow("months checked, %s", way)
                << false << "historyButton" << key << "periodHistory" << "Các tháng đã check";
            QTest::addRow("save the report, %s", way)
                << false << "saveReportButton" << key << "reportDialog" << "";
            QTest::addRow("export CSV, %s", way)
                << false << "exportCsvButton" << key << "csvDialog" << "";
        }
        // The kept rows use buttons 0, 2 and 1 with the titles of their services. Keypad Enter is
        // covered only here.
        QTest::newRow("kept orders, pressed")
            << true << "keptDetailButton0" << 0 << "detailScreen" << "Vận chuyển";
        QTest::newRow("kept orders, Space")
            << true << "keptDetailButton2" << int(Qt::Key_Space) << "detailScreen" << "Giao đồ ăn";
        QTest::newRow("kept orders, keypad Enter")
            << true << "keptDetailButton1" << int(Qt::Key_Enter) << "detailScreen" << "Giao hàng";
    }

    // The panel's buttons beside "Check" answer a screen reader's press and the keyboard as a
    // click does; what they open closes again and leaves the panel as it was.
    void panelButtonByActionOrKey()
    {
        QFETCH(bool, kept);
        QFETCH(QString, button);
        QFETCH(int, key);
        QFETCH(QString, opens);
        QFETCH(QString, title);
        const StandInAccount demo = StandInService::demoAccount();
        auto results = std::make_shared<MemoryResultStore>();
        // A first window runs and stores its result in the shared store, then is destroyed at the
        // end of the block.
        if (kept) {
            ProgramWindow before(_standIn, signedInRecord(), demo, results);
            QVERIFY(before.shown());
            QTRY_VERIFY(before.isShown("checkButton"));
            QVERIFY(runByAction(before));
        }
        ProgramWindow screen(_standIn, signedInRecord(), demo, results);
        // active, not just shown, because keys sent to the window must reach it.
        QVERIFY(screen.active());
        QTRY_VERIFY(screen.isShown("checkButton"));
        if (kept)
            QTRY_VERIFY(screen.isShown(button));
        else
            QVERIFY(runByAction(screen));

        // tabTo must reach the button first; the key is then sent to the window, which delivers it
        // to the focused item.
        if (key) {
            QVERIFY(screen.tabTo(button));
            QTest::keyClick(screen.window, Qt::Key(key));
        } else {
            screen.act(button, press);
        }
        // An empty title means a dialog opens instead of a page.
        if (title.isEmpty()) {
            QTRY_VERIFY(screen.isOpen(opens));
            // The dialog is closed by calling its reject method directly.
            QMetaObject::invokeMethod(screen.find(opens), "reject");
            QTRY_VERIFY(!screen.isOpen(opens));
        } else {
            QTRY_VERIFY(screen.isShown(opens));
            // A detail screen's title goes on with its count and period.
            const QString shown = screen.item(opens)->property("title").toString();
            QVERIFY2(shown == title || shown.startsWith(title + u" · "_qs), qPrintable(shown));
            QTRY_VERIFY(!screen.find("stack")->property("busy").toBool());
            screen.act("backButton", press);
            QTRY_VERIFY(!screen.isShown(opens));
        }
        // The stack back at depth 1 with the button still shown means the panel is left as it was.
        QCOMPARE(screen.find("stack")->property("depth").toInt(), 1);
        QVERIFY(screen.isShown(button));
    }

    // The daily switch installs and removes the daily job by a screen reader's toggle and press
    // and by Space; the hour moves it by the arrow keys. The switch says what is installed.
    void dailyCheckByActionAndKeys()
    {
        ProgramWindow screen(_standIn, signedInRecord(), StandInService::demoAccount());
        QVERIFY(screen.active());
        QTRY_VERIFY(screen.isShown("checkButton"));
        QVERIFY(runByAction(screen));
        const auto switchedOn = [&] {
            return bool(screen.accessible("dailyCheckSwitch")->state().checked);
        };
        QVERIFY(screen.item("dailyCheckSwitch")->isEnabled());
        QVERIFY(screen.accessible("dailyCheckSwitch")->state().checkable);
        QVERIFY(!switchedOn());

        // A toggle installs the job at hour 20; a press then removes it, which leaves hour as
        // nullopt.
        screen.act("dailyCheckSwitch", toggle);
        QCOMPARE(screen.timer->hour, std::optional<int>(20));
        QVERIFY(switchedOn());
        screen.act("dailyCheckSwitch", press);
        QCOMPARE(screen.timer->hour, std::nullopt);
        QVERIFY(!switchedOn());

        // Space on the focused switch installs again at 20, and Up on the focused hour moves it to
        // 21.
        QVERIFY(screen.tabTo("dailyCheckSwitch"));
        QTest::keyClick(screen.window, Qt::Key_Space);
        QTRY_COMPARE(screen.timer->hour, std::optional<int>(20));
        QVERIFY(switchedOn());
        QVERIFY(screen.tabTo("dailyCheckHour"));
        QTest::keyClick(screen.window, Qt::Key_Up);
        QTRY_COMPARE(screen.timer->hour, std::optional<int>(21));
        // The hour keeps its label as its name after the change.
        QCOMPARE(screen.accessible("dailyCheckHour")->text(QAccessible::Name),
                 u"Giờ check mỗi ngày"_qs);
    }

    void dailyCheckAskedWithoutWaiting_data()
    {
        QTest::addColumn<bool>("answers");
        QTest::addColumn<QString>("notice");
        // When the session answers, no notice shows. Without a user manager the switch stays
        // disabled and the quoted notice shows.
        QTest::newRow("the session runs daily jobs") << true << QString();
        QTest::newRow("no user manager")
            << false << u"Máy này không có systemd cho user, không cài được check hằng ngày"_qs;
    }

    // The window is made and used while the session has not said whether it runs a daily job:
    // the switch shows what is installed and takes nothing meanwhile, and no notice shows before
    // the answer.
    void dailyCheckAskedWithoutWaiting()
    {
        QFETCH(bool, answers);
        QFETCH(QString, notice);
        auto timer = std::make_shared<MemoryUserTimer>();
        // An installed job at hour 7, with the timer's answer held so the window is built and used
        // before it comes.
        timer->answers = answers;
        timer->hour = 7;
        timer->held.holding = true;
        ProgramWindow screen(_standIn, signedInRecord(), StandInService::demoAccount(), {}, timer);
        QVERIFY(screen.active());
        QTRY_VERIFY(screen.isShown("checkButton"));
        QVERIFY(runByAction(screen));
        // Before the answer, both controls are disabled, yet the switch already shows the
        // installed job and the hour shows 7.
        QVERIFY(!screen.item("dailyCheckSwitch")->isEnabled());
        QVERIFY(!screen.item("dailyCheckHour")->isEnabled());
        QVERIFY(screen.accessible("dailyCheckSwitch")->state().checked);
        QCOMPARE(screen.item("dailyCheckHour")->property("value").toInt(), 7);
        QVERIFY(!screen.isShown("dailyCheckNotice"));

        // After the answer is released, the controls are enabled only when the session answered.
        // The notice shows exactly when the expected text is non-empty.
        timer->held.release();
        QTRY_COMPARE(screen.item("dailyCheckSwitch")->isEnabled(), answers);
        QCOMPARE(screen.item("dailyCheckHour")->isEnabled(), answers);
        QVERIFY(screen.accessible("dailyCheckSwitch")->state().checked);
        QCOMPARE(screen.item("dailyCheckHour")->property("value").toInt(), 7);
        QCOMPARE(screen.isShown("dailyCheckNotice"), !notice.isEmpty());
        QCOMPARE(screen.text("dailyCheckNotice"), notice);
    }

    void dailyCheckChangeWaitedFor_data()
    {
        QTest::addColumn<QString>("refusal");
        QTest::newRow("installed") << QString();
        QTest::newRow("refused") << u"systemctl --user could not enable tallyvane-check.timer"_qs;
    }

    // While the switch's install is under way the switch shows it on and takes no other change;
    // then it shows what became of it, with why it failed.
    void dailyCheckChangeWaitedFor()
    {
        QFETCH(QString, refusal);
        auto timer = std::make_shared<MemoryUserTimer>();
        // A refusal is set only for the "refused" row, so the "installed" row succeeds.
        if (!refusal.isEmpty())
            timer->refusal = refusal;
        ProgramWindow screen(_standIn, signedInRecord(), StandInService::demoAccount(), {}, timer);
        QVERIFY(screen.active());
        QTRY_VERIFY(screen.isShown("checkButton"));
        QVERIFY(runByAction(screen));
        const auto switchedOn = [&] {
            return bool(screen.accessible("dailyCheckSwitch")->state().checked);
        };
        QTRY_VERIFY(screen.item("dailyCheckSwitch")->isEnabled());

        // The hold starts after the switch is enabled, so only the install itself is left pending.
        timer->held.holding = true;
        screen.act("dailyCheckSwitch", toggle);
        QVERIFY(switchedOn());
        QVERIFY(!screen.item("dailyCheckSwitch")->isEnabled());
        QVERIFY(!screen.item("dailyCheckHour")->isEnabled());
        // Not taken, also when asked past the switch.
        auto *panel =
            screen.find("allowancePanel")->property("model").value<AllowancePanelModel *>();
        QVERIFY(panel);
        panel->setDailyCheck(false, 20);
        QVERIFY(switchedOn());

        timer->held.release();
        QTRY_VERIFY(screen.item("dailyCheckSwitch")->isEnabled());
        // After release, a success leaves hour 20 and the switch on. A refusal leaves hour as
        // nullopt, the switch off and the refusal text as the notice.
        QCOMPARE(timer->hour, refusal.isEmpty() ? std::optional<int>(20) : std::nullopt);
        QCOMPARE(switchedOn(), refusal.isEmpty());
        QCOMPARE(screen.text("dailyCheckNotice"), refusal);
    }

    // The window closed while the daily job was being installed: the install ends unharmed and
    // touches nothing of the window.
    void dailyCheckOutlivesTheWindow()
    {
        // The timer is shared, so it outlives the window that the block below destroys while the
        // install is held.
        auto timer = std::make_shared<MemoryUserTimer>();
        {
            ProgramWindow screen(_standIn, signedInRecord(), StandInService::demoAccount(), {},
                                 timer);
            QTRY_VERIFY(screen.isShown("checkButton"));
            QVERIFY(runByAction(screen));
            QTRY_VERIFY(screen.item("dailyCheckSwitch")->isEnabled());
            timer->held.holding = true;
            screen.act("dailyCheckSwitch", toggle);
        }
        // Released only after the window is gone; the install still records hour 20.
        timer->held.release();
        QCOMPARE(timer->hour, std::optional<int>(20));
    }

    // A daily job whose program is gone is said so under the switch, and "Cài lại" installs it
    // for this program, by a screen reader's press.
    void dailyCheckReinstalledWhenItsProgramIsGone()
    {
        auto timer = std::make_shared<MemoryUserTimer>();
        timer->hour = 7;
        // A preset job whose command points at a path with no program, which makes the window
        // offer "Cài lại".
        timer->command = DailyCheck::command(u"/nowhere/tallyvane"_qs);
        ProgramWindow screen(_standIn, signedInRecord(), StandInService::demoAccount(), {}, timer);
        QVERIFY(screen.active());
        QTRY_VERIFY(screen.isShown("checkButton"));
        QVERIFY(runByAction(screen));
        QTRY_VERIFY(screen.isShown("dailyCheckReinstall"));
        QCOMPARE(screen.text("dailyCheckNotice"),
                 u"Tự check mỗi ngày không chạy được: không còn chương trình ở "
                 "/nowhere/tallyvane"_qs);
        QCOMPARE(screen.accessible("dailyCheckReinstall")->text(QAccessible::Name),
                 u"Cài lại check mỗi ngày"_qs);

        // Reinstalling keeps the job's hour 7 but points its command at this test's own
        // executable.
        screen.act("dailyCheckReinstall", press);
        QTRY_VERIFY(!screen.isShown("dailyCheckReinstall"));
        QVERIFY(!screen.isShown("dailyCheckNotice"));
        QCOMPARE(timer->hour, std::optional<int>(7));
        QCOMPARE(timer->command, DailyCheck::command(QCoreApplication::applicationFilePath()));
    }

    // "Giao diện" takes the arrow keys once Tab has reached it, and the choice is kept.
    void themeByKeys()
    {
        ProgramWindow screen(_standIn);
        QVERIFY(screen.active());
        QTRY_VERIFY(screen.isShown("loginPanel"));
        // Reads windowTheme from the window's store; a missing value or one that is not a string
        // gives an empty string.
        const auto stored = [&] {
            const auto value = screen.store->values.value(u"windowTheme"_qs);
            return std::holds_alternative<QString>(value) ? std::get<QString>(value) : QString();
        };
        QVERIFY(screen.tabTo("themeBox"));
        // From the starting theme, Down stores "light", a second Down stores "dark" and Up returns
        // to "light".
        QTest::keyClick(screen.window, Qt::Key_Down);
        QTRY_COMPARE(stored(), u"light"_qs);
        QTest::keyClick(screen.window, Qt::Key_Down);
        QTRY_COMPARE(stored(), u"dark"_qs);
        QTest::keyClick(screen.window, Qt::Key_Up);
        QTRY_COMPARE(stored(), u"light"_qs);
        QCOMPARE(screen.accessible("themeBox")->text(QAccessible::Name), u"Giao diện"_qs);
    }

    // While a service is being counted, its bar says how far it is.
    void progressBarSaysItsShare()
    {
        // A 2000 ms delay on P's history path keeps that service counting long enough to read its
        // bar.
        _standIn.injectFault(configText(serviceKind("P")->historyPath),
                             StandInService::Fault::latency(std::chrono::milliseconds(2000)));
        ProgramWindow screen(_standIn, signedInRecord(), StandInService::demoAccount());
        QVERIFY(screen.shown());
        QTRY_VERIFY(screen.isShown("checkButton"));
        screen.act("checkButton", press);
        ServiceRowModel *parcels = row(screen, u"P"_qs);
        QTRY_VERIFY(parcels->scanning());
        QAccessibleInterface *bar = screen.accessible("progressP");
        QVERIFY(bar);
        QCOMPARE(bar->role(), QAccessible::ProgressBar);
        QCOMPARE(bar->text(QAccessible::Name), u"Đang tính toán Giao hàng"_qs);
        // The description is the rounded percentage followed by " %"; a progress of 0.456 gives
        // "46 %". QTRY is used because the progress moves while it is read.
        QTRY_COMPARE(bar->text(QAccessible::Description),
                     QString::number(qRound(parcels->progress() * 100)) + u" %"_qs);
        // The run is waited out, up to 30 s, before the window is destroyed.
        QTRY_VERIFY_WITH_TIMEOUT(!screen.model()->checkRun()->busy(), 30000);
    }
};

// QTEST_MAIN makes the application object and runs the private slots. The moc output is included
// here because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestAccessibilityTree)
#include "tst_accessibility_tree.moc"
