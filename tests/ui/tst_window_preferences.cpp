/*
 * Tests how WindowPreferences picks the window's theme and opening geometry from what a
 * MemoryPreferencesStore holds, from the desktop's colour scheme, and from later choices. Each
 * test builds a Program over a store, reads or changes its preferences, and sometimes builds a
 * second Program over the same store to stand for the next start. Theme rows cover the kept
 * "windowTheme" value against a silent, light or dark desktop. Geometry rows cover the four kept
 * window keys against the primary screen's available area.
 */
#include "app_context.h"
#include "app_root.h"
#include "fake_credential_store.h"
#include "memory_preferences_store.h"
#include "recording_share_facility.h"
#include "window_preferences.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <optional>

namespace {

// The program's pieces over `store`, with a desktop whose colour scheme the test sets.
struct Program {
    // The desktopScheme lambda reads desktopDark each time it is called, so a test can change that
    // field later and the context sees the new value once noteDesktopSchemeChanged runs.
    explicit Program(std::shared_ptr<MemoryPreferencesStore> store,
                     std::optional<bool> desktopSays = std::nullopt)
        : store(std::move(store)), desktopDark(desktopSays)
    {
        AppRoot::Pieces pieces;
        pieces.store = this->store;
        pieces.credentials = std::make_shared<FakeCredentialStore>();
        pieces.share = std::make_shared<RecordingShareFacility>();
        pieces.desktopScheme = [this] { return this->desktopDark; };
        root = std::make_unique<AppRoot>(std::move(pieces));
        // This call takes the address of the root's context, so the root must exist first. The
        // tests read preferences straight after construction, so kept values are expected to apply
        // by the end of this constructor.
        preferences.setApp(&root->context());
    }

    std::shared_ptr<MemoryPreferencesStore> store;
    std::optional<bool> desktopDark;
    // Members are destroyed in reverse order, so preferences goes before the root whose context it
    // points at.
    std::unique_ptr<AppRoot> root;
    WindowPreferences preferences;
};

// Maps the test column to a scheme: -1 gives nullopt (silent), 1 gives dark. Any other value, such
// as 0, gives light.
std::optional<bool> desktop(int said)
{
    return said < 0 ? std::nullopt : std::optional<bool>(said == 1);
}

} // namespace

class TestWindowPreferences : public QObject {
    Q_OBJECT

private slots:
    void theme_data()
    {
        QTest::addColumn<QString>("kept");    // null: nothing kept
        QTest::addColumn<int>("desktopSays"); // -1 nothing, 0 light, 1 dark
        QTest::addColumn<int>("choice");
        QTest::addColumn<bool>("dark");

        using W = WindowPreferences;
        // A silent desktop with nothing kept still opens dark, so dark is the fallback under
        // System.
        QTest::newRow("first start, desktop silent") << QString() << -1 << int(W::System) << true;
        QTest::newRow("first start, light desktop") << QString() << 0 << int(W::System) << false;
        QTest::newRow("first start, dark desktop") << QString() << 1 << int(W::System) << true;
        QTest::newRow("system kept, light desktop") << "system" << 0 << int(W::System) << false;
        QTest::newRow("light kept, dark desktop") << "light" << 1 << int(W::Light) << false;
        QTest::newRow("light kept, desktop silent") << "light" << -1 << int(W::Light) << false;
        QTest::newRow("dark kept, light desktop") << "dark" << 0 << int(W::Dark) << true;
        // A kept value that names no theme is read as System, so the light desktop decides.
        QTest::newRow("unknown value kept") << "sepia" << 0 << int(W::System) << false;
    }

    // What the window opens with, from what was kept and what the desktop says.
    void theme()
    {
        QFETCH(QString, kept);
        QFETCH(int, desktopSays);
        QFETCH(int, choice);
        QFETCH(bool, dark);

        auto store = std::make_shared<MemoryPreferencesStore>();
        // A null string leaves the key out of the store entirely, which is not the same as keeping
        // an empty value.
        if (!kept.isNull())
            store->values.insert(QStringLiteral("windowTheme"), kept);
        Program program(store, desktop(desktopSays));
        const WindowPreferences &preferences = program.preferences;

        QCOMPARE(preferences.themeChoice(), choice);
        QCOMPARE(preferences.dark(), dark);
    }

    void choiceIsKeptForTheNextStart()
    {
        auto store = std::make_shared<MemoryPreferencesStore>();
        {
            Program program(store);
            // A fresh store with a silent desktop opens dark, as in the first theme row.
            QVERIFY(program.preferences.dark());
            QSignalSpy changed(&program.preferences, &WindowPreferences::themeChanged);

            program.preferences.chooseTheme(WindowPreferences::Light);
            QCOMPARE(changed.size(), 1);
            QVERIFY(!program.preferences.dark());
            QCOMPARE(store->values.value("windowTheme"),
                     MemoryPreferencesStore::Value(u"light"_qs));

            // Not a theme: nothing changes, nothing is written.
            const QStringList writes = store->writes;
            for (const int wrong : {-1, 3})
                program.preferences.chooseTheme(wrong);
            // Neither -1 nor 3 counts as a theme. The spy count stays at one, and the write log
            // equals the copy taken before the loop.
            QCOMPARE(changed.size(), 1);
            QCOMPARE(store->writes, writes);
        }
        // The first Program was destroyed at the end of the block. This one reads the same store,
        // as the next start would.
        Program next(store);
        QCOMPARE(next.preferences.themeChoice(), int(WindowPreferences::Light));
        QVERIFY(!next.preferences.dark());
    }

    // Under "Hệ thống" a change of the desktop's scheme shows at once; a choice of its own
    // does not move with it.
    void followsTheDesktopUnderSystem()
    {
        Program program(std::make_shared<MemoryPreferencesStore>());
        QSignalSpy changed(&program.preferences, &WindowPreferences::themeChanged);

        program.desktopDark = false;
        // Setting desktopDark alone does nothing until the context is told. Under System that
        // notice emits exactly one themeChanged and turns the window light.
        program.root->context().noteDesktopSchemeChanged();
        QCOMPARE(changed.size(), 1);
        QVERIFY(!program.preferences.dark());

        program.preferences.chooseTheme(WindowPreferences::Dark);
        QCOMPARE(changed.size(), 2);
        // After an explicit Dark choice, neither a silent nor a light desktop emits anything or
        // moves the theme.
        program.desktopDark = std::nullopt;
        program.root->context().noteDesktopSchemeChanged();
        program.desktopDark = false;
        program.root->context().noteDesktopSchemeChanged();
        QCOMPARE(changed.size(), 2);
        QVERIFY(program.preferences.dark());

        // Going back to System takes the desktop's current light scheme at once.
        program.preferences.chooseTheme(WindowPreferences::System);
        QVERIFY(!program.preferences.dark());
    }

    void openingGeometry_data()
    {
        QTest::addColumn<QVariantList>("kept"); // x, y, width, height; null: not kept
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("placed");

        // Positions are built from the primary screen the test runs on, so "inside" and "outside"
        // hold on any display layout.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const QPoint inside = screen.topLeft() + QPoint(10, 20);
        const QVariant none;

        QTest::newRow("nothing kept")
            << QVariantList{none, none, none, none} << WindowPreferences::defaultSize << false;
        QTest::newRow("on the screen")
            << QVariantList{inside.x(), inside.y(), 500, 540} << QSize(500, 540) << true;
        // An x far past the right edge leaves the window unplaced, but the kept size is still
        // used.
        QTest::newRow("screen since unplugged")
            << QVariantList{screen.right() + 5000, inside.y(), 500, 540} << QSize(500, 540)
            << false;
        // A y 300 above the top would put the title bar off screen, so the position is dropped.
        QTest::newRow("title bar above the screen")
            << QVariantList{inside.x(), screen.top() - 300, 500, 540} << QSize(500, 540) << false;
        // A width of 100 is below the minimum, so the whole size falls back to defaultSize, height
        // 900 included. The position is still used.
        QTest::newRow("size below the minimum") << QVariantList{inside.x(), inside.y(), 100, 900}
                                                << WindowPreferences::defaultSize << true;
        QTest::newRow("size without a position")
            << QVariantList{none, none, 640, 700} << QSize(640, 700) << false;
        // An x kept as the string "10" instead of a number is ignored, and the window is not
        // placed.
        QTest::newRow("position of another kind")
            << QVariantList{u"10"_qs, inside.y(), 500, 540} << QSize(500, 540) << false;
    }

    void openingGeometry()
    {
        QFETCH(QVariantList, kept);
        QFETCH(QSize, size);
        QFETCH(bool, placed);

        auto store = std::make_shared<MemoryPreferencesStore>();
        const QStringList keys{"windowX", "windowY", "windowWidth", "windowHeight"};
        for (int i = 0; i < keys.size(); ++i) {
            // Strings are stored as strings, other valid values as qint64, and invalid ones not at
            // all, so the store sees the kind of value each row names.
            if (kept[i].typeId() == QMetaType::QString)
                store->values.insert(keys[i], kept[i].toString());
            else if (kept[i].isValid())
                store->values.insert(keys[i], qint64(kept[i].toInt()));
        }
        Program program(store);
        const WindowPreferences &preferences = program.preferences;

        QCOMPARE(QSize(preferences.openingWidth(), preferences.openingHeight()), size);
        QCOMPARE(preferences.placesWindow(), placed);
        // The position is compared only when the window is placed.
        if (placed)
            QCOMPARE(QPoint(preferences.openingX(), preferences.openingY()),
                     QPoint(kept[0].toInt(), kept[1].toInt()));
    }

    // What the window was closed at opens the next start; a maximized window keeps the size it
    // had before.
    void keptAtClose()
    {
        auto store = std::make_shared<MemoryPreferencesStore>();
        const QPoint at = QGuiApplication::primaryScreen()->availableGeometry().topLeft();
        // The temporary Program keeps the geometry and is destroyed at the end of this statement,
        // before the next Program reads the store.
        Program(store).preferences.keepGeometry(at.x() + 30, at.y() + 40, 500, 700, false);
        {
            Program program(store);
            QVERIFY(program.preferences.placesWindow());
            QCOMPARE(QRect(program.preferences.openingX(), program.preferences.openingY(),
                           program.preferences.openingWidth(), program.preferences.openingHeight()),
                     QRect(at.x() + 30, at.y() + 40, 500, 700));
            // Kept as maximized with 3000×2000, the next start opens at this position but with the
            // earlier 500×700 size.
            program.preferences.keepGeometry(at.x(), at.y(), 3000, 2000, true);
        }
        Program program(store);
        QCOMPARE(QRect(program.preferences.openingX(), program.preferences.openingY(),
                       program.preferences.openingWidth(), program.preferences.openingHeight()),
                 QRect(at.x(), at.y(), 500, 700));
    }
};

QTEST_MAIN(TestWindowPreferences)
#include "tst_window_preferences.moc"
