/*
 * Tests of the application shell: AppShell::runToEnd turning a coroutine's completion or thrown
 * exception into an optional message, and the QML main window loaded over an AppRoot built from
 * in-memory preferences, fake credentials and a recording share facility. ShellWindow builds the
 * root first, hands its context to QML as the "app" initial property, then loads the main URL and
 * keeps the first root object as the window. The theme and placement tests read what the window
 * wrote through a store they keep, either after it closes or by building a second window over the
 * same store. initTestCase calls AppShell::configure before any window is loaded.
 */
#include "app_context.h"
#include "app_root.h"
#include "app_shell.h"
#include "fake_credential_store.h"
#include "check_run.h"
#include "memory_preferences_store.h"
#include "recording_share_facility.h"

#include <QCoroTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <chrono>
#include <stdexcept>

Q_IMPORT_QML_PLUGIN(TallyvanePlugin)

namespace {

// Which outcome preparation produces; Q_DECLARE_METATYPE below lets it serve as a test data
// column.
enum class Preparation { Completes, ThrowsAtOnce, ThrowsAfterWaiting };

// ThrowsAtOnce throws before the first co_await and ThrowsAfterWaiting only after a 1 ms sleep
// resumes the coroutine, so runToEnd is checked on a failure raised before any suspension as well
// as one raised after a wait.
QCoro::Task<void> preparation(Preparation kind)
{
    if (kind == Preparation::ThrowsAtOnce)
        throw std::runtime_error("store unreadable");
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    if (kind == Preparation::ThrowsAfterWaiting)
        throw std::runtime_error("descriptor unreadable");
}

// The program's window over an in-memory store, on a desktop that says nothing of its colours.
struct ShellWindow {
    // The store is moved into the pieces inside an immediately invoked lambda so root can be built
    // in the member initializer; the desktop scheme answers with an empty optional, which is why
    // the test can expect the default dark window.
    explicit ShellWindow(std::shared_ptr<MemoryPreferencesStore> store)
        : root([&store] {
              AppRoot::Pieces pieces;
              pieces.store = std::move(store);
              pieces.credentials = std::make_shared<FakeCredentialStore>();
              pieces.share = std::make_shared<RecordingShareFacility>();
              pieces.desktopScheme = [] { return std::optional<bool>(); };
              return pieces;
          }())
    {
        // Set before load so the root QML object receives the context when it is created.
        engine.setInitialProperties(
            {{QStringLiteral("app"), QVariant::fromValue(&root.context())}});
        engine.load(AppShell::mainUrl());
        // When loading fails rootObjects is empty and window stays null, which each test catches
        // with QVERIFY(shell.window).
        if (!engine.rootObjects().isEmpty())
            window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    }

    // Declared before engine so it is built first and destroyed after the engine that holds a
    // pointer to its context.
    AppRoot root;
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;
};

} // namespace

Q_DECLARE_METATYPE(Preparation)

class TestAppShell : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before any engine loads AppShell::mainUrl().
    void initTestCase() { AppShell::configure(); }

    void runToEnd_data()
    {
        QTest::addColumn<Preparation>("kind");
        QTest::addColumn<QString>("failure");

        // A null QString here means runToEnd must return no value at all; the other rows expect
        // the exception's message.
        QTest::newRow("completes") << Preparation::Completes << QString();
        QTest::newRow("throws before suspending")
            << Preparation::ThrowsAtOnce << "store unreadable";
        QTest::newRow("throws after suspending")
            << Preparation::ThrowsAfterWaiting << "descriptor unreadable";
    }

    void runToEnd()
    {
        QFETCH(Preparation, kind);
        QFETCH(QString, failure);

        // The test asserts the optional is empty exactly when the preparation completed, and
        // otherwise equals the text thrown.
        const std::optional<QString> outcome = AppShell::runToEnd(preparation(kind));

        QCOMPARE(outcome.has_value(), !failure.isNull());
        if (outcome)
            QCOMPARE(*outcome, failure);
    }

    // Dark as before unless the desktop says otherwise; "Sáng" under "Giao diện" lightens the
    // window at once and is kept for the next start.
    void themeChoiceShowsAndIsKept()
    {
        // One store outlives both windows: the inner block destroys the first window before next
        // is built, so the second sees only what the first stored.
        auto store = std::make_shared<MemoryPreferencesStore>();
        {
            ShellWindow shell(store);
            QVERIFY(shell.window);
            QVERIFY(QTest::qWaitForWindowExposed(shell.window));
            // Lightness runs 0 to 255, so below 128 counts as dark.
            QVERIFY(shell.window->color().lightness() < 128);

            auto *themeBox = shell.window->findChild<QObject *>(QStringLiteral("themeBox"));
            QVERIFY(themeBox);
            QCOMPARE(themeBox->property("currentText").toString(), QStringLiteral("Hệ thống"));
            // Emits the combo box's activated signal with index 1, as a user's pick would; the
            // store must then hold "light" under windowTheme.
            QVERIFY(QMetaObject::invokeMethod(themeBox, "activated", Q_ARG(int, 1)));

            QVERIFY(shell.window->color().lightness() > 128);
            QCOMPARE(store->values.value(QStringLiteral("windowTheme")),
                     MemoryPreferencesStore::Value(QStringLiteral("light")));
        }
        ShellWindow next(store);
        QVERIFY(next.window);
        QVERIFY(next.window->color().lightness() > 128);
        auto *themeBox = next.window->findChild<QObject *>(QStringLiteral("themeBox"));
        QCOMPARE(themeBox->property("currentText").toString(), QStringLiteral("Sáng"));
    }

    // The window opens where it was closed; Ctrl+Q closes it and keeps where it is.
    void placeIsKeptAndCtrlQQuits()
    {
        // Otherwise hiding the last window on Ctrl+Q could quit the application in the middle of
        // the test run.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        // Offsets are taken from the available area's top-left so the stored place lies on screen;
        // a top-left of (0, 25) gives a stored x of 30 and y of 65.
        const QPoint at = QGuiApplication::primaryScreen()->availableGeometry().topLeft();
        auto store = std::make_shared<MemoryPreferencesStore>();
        store->values.insert(QStringLiteral("windowX"), qint64(at.x() + 30));
        store->values.insert(QStringLiteral("windowY"), qint64(at.y() + 40));
        store->values.insert(QStringLiteral("windowWidth"), qint64(500));
        store->values.insert(QStringLiteral("windowHeight"), qint64(560));

        ShellWindow shell(store);
        QVERIFY(shell.window);
        QVERIFY(QTest::qWaitForWindowExposed(shell.window));
        QCOMPARE(shell.window->geometry(), QRect(at + QPoint(30, 40), QSize(500, 560)));

        shell.window->setGeometry(QRect(at + QPoint(60, 10), QSize(480, 520)));
        // QTRY because the window system may apply the new geometry after setGeometry returns.
        QTRY_COMPARE(shell.window->geometry(), QRect(at + QPoint(60, 10), QSize(480, 520)));
        QTest::keySequence(shell.window, QKeySequence(QStringLiteral("Ctrl+Q")));

        // The moved geometry must be in the store once the window hides, so it is written at
        // close, not only read at start.
        QTRY_VERIFY(!shell.window->isVisible());
        QCOMPARE(store->values.value(QStringLiteral("windowX")),
                 MemoryPreferencesStore::Value(qint64(at.x() + 60)));
        QCOMPARE(store->values.value(QStringLiteral("windowY")),
                 MemoryPreferencesStore::Value(qint64(at.y() + 10)));
        QCOMPARE(store->values.value(QStringLiteral("windowWidth")),
                 MemoryPreferencesStore::Value(qint64(480)));
        QCOMPARE(store->values.value(QStringLiteral("windowHeight")),
                 MemoryPreferencesStore::Value(qint64(520)));
    }

    // Builds the pieces without a desktopScheme and fails if the engine emits any QML warning
    // while loading.
    void opensTheHomePageWithItsCoordinator()
    {
        AppRoot::Pieces pieces;
        pieces.store = std::make_shared<MemoryPreferencesStore>();
        pieces.credentials = std::make_shared<FakeCredentialStore>();
        pieces.share = std::make_shared<RecordingShareFacility>();
        AppRoot root(std::move(pieces));

        QQmlApplicationEngine engine;
        engine.setInitialProperties(
            {{QStringLiteral("app"), QVariant::fromValue(&root.context())}});
        QList<QQmlError> errors;
        // Connected before load so warnings raised while creating the window are caught too.
        connect(&engine, &QQmlEngine::warnings, this,
                [&errors](const QList<QQmlError> &warnings) { errors += warnings; });
        engine.load(AppShell::mainUrl());

        QCOMPARE(engine.rootObjects().size(), 1);
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->title(), QStringLiteral("Tallyvane"));

        auto *version = window->findChild<QObject *>(QStringLiteral("versionTitle"));
        QVERIFY(version);
        // Without this check an empty version would pass with the title reading just "v".
        QVERIFY(!QCoreApplication::applicationVersion().isEmpty());
        QCOMPARE(version->property("text").toString(),
                 "v" + QCoreApplication::applicationVersion());

        auto *checkRun = window->findChild<CheckRun *>(QStringLiteral("checkRun"));
        QVERIFY(checkRun);
        QCOMPARE(checkRun->services(), (QStringList{"T", "P", "F"}));
        QCOMPARE(checkRun->context(), &root.context());

        // Printed before the check so a failing run shows which warnings were emitted.
        for (const QQmlError &error : std::as_const(errors))
            qWarning().noquote() << error.toString();
        QVERIFY(errors.isEmpty());
    }
};

QTEST_MAIN(TestAppShell)
#include "tst_app_shell.moc"
