/*
 * Tests DesktopColourScheme, which decides whether the desktop prefers dark, from the settings
 * portal's color-scheme value or else from the application palette's window colour. Two table
 * tests pin the plain mappings from a portal value and from a palette. The bus tests put a
 * FakeSettingsPortal on the test's own session bus connection. They count its Read calls and the
 * scheme's changed emissions to show one read at construction, then following the portal's
 * SettingChanged signals. Each bus test withdraws its portal at the end, so later tests such as
 * withoutAPortal find none.
 */
#include "desktop_colour_scheme.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");

// The settings portal on the test's own session bus, answering as the real one does: the value
// in a variant in a variant. It answers on a thread of its own, as a portal in another process
// would, and holds its answers while `held`.
class FakeSettingsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // Atomics, because Read runs on the portal's thread while the test sets and reads these from
    // its own.
    std::atomic<uint> scheme = 0;
    std::atomic<int> reads = 0;
    std::atomic<bool> held = false;
    // While held, each Read waits here for one release from the test, so a call stays pending for
    // as long as the test needs.
    QSemaphore release;

    FakeSettingsPortal()
    {
        // Started and moved into, so Read runs on this thread as a portal in another process
        // would, and a held Read blocks this thread rather than the test's.
        _thread.start();
        moveToThread(&_thread);
    }
    ~FakeSettingsPortal() override
    {
        // Joins the thread before the members that Read uses are destroyed.
        _thread.quit();
        _thread.wait();
    }

    bool publish()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        return bus.registerObject(portalPath, this, QDBusConnection::ExportAllSlots)
            && bus.registerService(portalService);
    }
    void withdraw()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(portalService);
        bus.unregisterObject(portalPath);
    }

    void announce(const QString &group, const QString &key, uint value)
    {
        QDBusMessage signal =
            QDBusMessage::createSignal(portalPath, settingsInterface, "SettingChanged");
        // The value rides in a single variant here, whereas Read nests it in two.
        signal << group << key << QVariant::fromValue(QDBusVariant(value));
        QDBusConnection::sessionBus().send(signal);
    }

public slots:
    QDBusVariant Read(const QString &group, const QString &key)
    {
        // Counted before any holding, so the test can see a call arrive while it is still pending.
        ++reads;
        if (held)
            release.acquire();
        // Any other setting gets a string back, not a nested uint.
        if (group != u"org.freedesktop.appearance" || key != u"color-scheme")
            return QDBusVariant(QString());
        // uint(scheme) loads the atomic; the nesting is the variant-in-a-variant form the
        // overview's portal answers with.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(uint(scheme))));
    }

private:
    QThread _thread;
};

// A default palette with only the window role changed.
QPalette paletteWithWindow(const QColor &window)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    return palette;
}

} // namespace

class TestDesktopColourScheme : public QObject {
    Q_OBJECT

private slots:
    void fromPortal_data()
    {
        QTest::addColumn<uint>("value");
        QTest::addColumn<int>("dark"); // -1: says nothing

        QTest::newRow("no preference") << 0u << -1;
        QTest::newRow("prefers dark") << 1u << 1;
        QTest::newRow("prefers light") << 2u << 0;
        // An unknown value is treated like no preference rather than guessed at.
        QTest::newRow("value from a later version") << 3u << -1;
    }

    void fromPortal()
    {
        QFETCH(uint, value);
        QFETCH(int, dark);
        const std::optional<bool> said = DesktopColourScheme::fromPortal(value);
        // Folds the optional into -1, 0 or 1 to compare with the column.
        QCOMPARE(said.has_value() ? int(*said) : -1, dark);
    }

    void fromPalette_data()
    {
        QTest::addColumn<QColor>("window");
        QTest::addColumn<int>("dark");

        // Qt's default window grey gives no answer even though it is light, so Qt's own palette is
        // not taken for a desktop theme.
        QTest::newRow("Qt's own palette") << QColor(0xef, 0xef, 0xef) << -1;
        QTest::newRow("light desktop theme") << QColor(0xf6, 0xf5, 0xf4) << 0;
        QTest::newRow("dark desktop theme") << QColor(0x24, 0x24, 0x24) << 1;
        // 0x7c is 124, just under half of 255, and already counts as dark.
        QTest::newRow("mid grey, a shade dark") << QColor(0x7c, 0x7c, 0x7c) << 1;
    }

    void fromPalette()
    {
        QFETCH(QColor, window);
        QFETCH(int, dark);
        const std::optional<bool> said =
            DesktopColourScheme::fromPalette(paletteWithWindow(window));
        QCOMPARE(said.has_value() ? int(*said) : -1, dark);
    }

    // The portal's answer wins over the palette and its changes are followed; another setting's
    // change is not one.
    void followsThePortal()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            QSKIP("no session bus");
        FakeSettingsPortal portal;
        portal.scheme = 2;
        QVERIFY(portal.publish());

        DesktopColourScheme scheme;
        QCOMPARE(scheme.prefersDark(), std::optional<bool>(false));
        // Exactly one Read, made during construction; prefersDark answered from it without asking
        // again.
        QCOMPARE(portal.reads, 1);

        QSignalSpy changed(&scheme, &DesktopColourScheme::changed);
        portal.announce(QStringLiteral("org.freedesktop.appearance"),
                        QStringLiteral("color-scheme"), 1);
        // The signal is delivered through this thread's event loop, which wait keeps running.
        QVERIFY(changed.wait(5000));
        QCOMPARE(scheme.prefersDark(), std::optional<bool>(true));

        // An accent-color change must not emit changed: signals arrive in order, so it is handled
        // before the color-scheme one that ends the next wait, and a count of 2 shows it was
        // ignored.
        portal.announce(QStringLiteral("org.freedesktop.appearance"),
                        QStringLiteral("accent-color"), 2);
        // No preference: the palette decides, and the test's is Qt's own.
        portal.announce(QStringLiteral("org.freedesktop.appearance"),
                        QStringLiteral("color-scheme"), 0);
        QVERIFY(changed.wait(5000));
        QCOMPARE(changed.size(), 2);
        QCOMPARE(scheme.prefersDark(),
                 DesktopColourScheme::fromPalette(QGuiApplication::palette()));

        portal.withdraw();
    }

    // Made while the portal has not answered yet: the making goes on, and the first question
    // gets the portal's answer, not the palette's.
    void madeWithoutWaitingForThePortal()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus");
        FakeSettingsPortal portal;
        portal.scheme = 1;
        portal.held = true;
        QVERIFY(portal.publish());

        DesktopColourScheme scheme;
        // Construction has already returned while the only Read is still held; QTRY_COMPARE polls
        // until that call has arrived.
        QTRY_COMPARE(portal.reads.load(), 1);
        portal.release.release();
        // Portal value 1 gives dark, where the test's palette would have given no answer.
        QCOMPARE(scheme.prefersDark(), std::optional<bool>(true));

        portal.withdraw();
    }

    // Without a portal on the bus the palette alone decides.
    void withoutAPortal()
    {
        // No skip here: the check holds with or without a session bus.
        DesktopColourScheme scheme;
        QCOMPARE(scheme.prefersDark(),
                 DesktopColourScheme::fromPalette(QGuiApplication::palette()));
    }
};

// With the Gui module in use, QTEST_MAIN creates a QGuiApplication, which QGuiApplication::palette
// needs.
QTEST_MAIN(TestDesktopColourScheme)
#include "tst_desktop_colour_scheme.moc"
