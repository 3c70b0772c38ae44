/*
 * Checks that DbusNotifier shows its notice through the desktop's notification service and acts on
 * the desktop's answer. Each row puts a FakeDesktop on a thread and a named bus connection of its
 * own, owning the notification service name. The notifier's Notify call lands there and is
 * recorded for checking. A timer on the test thread then sends the row's signal from the desktop's
 * connection while awaitAnswers waits. The callback handed to the notifier counts openings, and
 * each row says whether exactly one must happen.
 */
#include "dbus_notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QMutex>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QVariantMap>

using namespace std::chrono_literals;

namespace {

const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

} // namespace

// A desktop's notification service, answering from a thread and a connection of its own as one
// in another process would.
class FakeDesktop : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // The list GetCapabilities hands back; the test expects a "default" action to be offered only
    // when it holds "actions".
    explicit FakeDesktop(QStringList capabilities) : _capabilities(std::move(capabilities)) {}

    struct Shown {
        QString icon;
        QStringList actions;
        QVariantMap hints;
    };
    // Notify writes on the desktop's thread while the test reads from its own, hence the lock;
    // returns a copy of the last notice shown, empty fields if none yet.
    Shown shown()
    {
        QMutexLocker locker(&_lock);
        return _shown;
    }

public slots:
    QStringList GetCapabilities() { return _capabilities; }
    uint Notify(const QString &, uint, const QString &icon, const QString &, const QString &,
                const QStringList &actions, const QVariantMap &hints, int)
    {
        QMutexLocker locker(&_lock);
        _shown = {icon, actions, hints};
        // Fixed id: the test's signals name 7 for this notice and 8 for another program's.
        return 7;
    }

private:
    QStringList _capabilities;
    QMutex _lock;
    Shown _shown;
};

class TestDbusNotifier : public QObject {
    Q_OBJECT

    enum class Answer { Click, ClickOnAnother, Dismiss, Nothing };

private slots:
    void answers_data()
    {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("opens");

        const QStringList withActions{"actions", "body"};
        QTest::newRow("a click opens the window")
            << withActions << int(Answer::Click) << true;
        QTest::newRow("dismissed: nothing opens, no waiting on")
            << withActions << int(Answer::Dismiss) << false;
        QTest::newRow("a click on another program's notice is not ours")
            << withActions << int(Answer::ClickOnAnother) << false;
        QTest::newRow("no answer: back after the limit")
            << withActions << int(Answer::Nothing) << false;
        QTest::newRow("no actions on this desktop: none offered, no waiting")
            << QStringList{"body"} << int(Answer::Nothing) << false;
    }

    void answers()
    {
        QFETCH(QStringList, capabilities);
        QFETCH(int, answer);
        QFETCH(bool, opens);
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus");

        FakeDesktop desktop(capabilities);
        QThread thread;
        desktop.moveToThread(&thread);
        thread.start();
        // One connection name per row, so each row opens a fresh connection that the cleanup can
        // find and disconnect by that name.
        const QString name = QStringLiteral("desktop-%1").arg(QTest::currentDataTag());
        {
            // The handle may go out of scope; the named connection stays open until
            // disconnectFromBus in the cleanup.
            QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
            QVERIFY(bus.registerObject(path, &desktop, QDBusConnection::ExportAllSlots));
            QVERIFY(bus.registerService(interface));
        }
        // Runs on every return after this point, failed checks included, so the service name is
        // freed and the thread joined before desktop and thread are destroyed.
        const auto cleanup = qScopeGuard([&] {
            QDBusConnection bus(name);
            bus.unregisterService(interface);
            bus.unregisterObject(path);
            QDBusConnection::disconnectFromBus(name);
            thread.quit();
            thread.wait();
        });

        int opened = 0;
        DbusNotifier notifier([&opened] { ++opened; });
        QVERIFY(notifier.notify(u"Tallyvane: đã vượt hạn mức"_qs, u"Đã dùng …"_qs));
        const FakeDesktop::Shown shown = desktop.shown();
        QCOMPARE(shown.icon, QString::fromLatin1(DbusNotifier::appId));
        QCOMPARE(shown.hints.value(u"desktop-entry"_qs).toString(),
                 QString::fromLatin1(DbusNotifier::appId));
        const bool actions = capabilities.contains(u"actions"_qs);
        // With no actions offered the list is empty, and value(0) on it gives an empty string.
        QCOMPARE(shown.actions.value(0), actions ? u"default"_qs : QString());

        // Sent from the desktop's own connection, so the notifier sees it come from the service it
        // called.
        const auto signal = [&](const QString &member, const QVariantList &arguments) {
            QDBusMessage message = QDBusMessage::createSignal(path, interface, member);
            message.setArguments(arguments);
            QDBusConnection(name).send(message);
        };
        // Each timer fires 50 ms on, on this thread, so it can only go off while awaitAnswers lets
        // this thread's events run.
        switch (Answer(answer)) {
        case Answer::Click:
            QTimer::singleShot(50, this, [&] { signal(u"ActionInvoked"_qs, {7u, u"default"_qs}); });
            break;
        case Answer::ClickOnAnother:
            QTimer::singleShot(50, this, [&] {
                // A click on notice 8 first, then our notice 7 closed with reason 2: the close
                // ends the wait, and the stray click must not open anything.
                signal(u"ActionInvoked"_qs, {8u, u"default"_qs});
                signal(u"NotificationClosed"_qs, {7u, 2u});
            });
            break;
        case Answer::Dismiss:
            QTimer::singleShot(50, this, [&] { signal(u"NotificationClosed"_qs, {7u, 2u}); });
            break;
        case Answer::Nothing:
            break;
        }
        // An answer ends the wait; without one the wait runs out (a short limit then).
        const auto limit = Answer(answer) == Answer::Nothing && actions ? 300ms : 60000ms;
        QElapsedTimer waited;
        waited.start();
        notifier.awaitAnswers(limit);
        // Every row must end well before the long limit: by an answer, by the 300 ms limit, or,
        // without actions, by not waiting at all.
        QVERIFY(waited.elapsed() < 60000);
        QCOMPARE(opened, opens ? 1 : 0);
    }
};

// A GUI-less main: the notifier needs only an event loop and the bus.
QTEST_GUILESS_MAIN(TestDbusNotifier)
#include "tst_dbus_notifier.moc"
