/*
 * Sends desktop notifications through the session bus's freedesktop notification service and,
 * where that service supports actions, keeps the ids of sent notifications so a click on one can
 * open the window. The constructor subscribes to the service's ActionInvoked and
 * NotificationClosed signals before anything is sent. notify records each id, and awaitAnswers
 * runs a local event loop until a click, until every recorded notification has closed, or until
 * the limit. The two slots end that loop.
 */
#include "dbus_notifier.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <QVariantMap>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
const QString defaultAction = QStringLiteral("default");

} // namespace

DbusNotifier::DbusNotifier(std::function<void()> openWindow) : _openWindow(std::move(openWindow))
{
    // An empty function is replaced by one that starts this executable again, without arguments
    // and detached from this process.
    if (!_openWindow)
        _openWindow = [] { QProcess::startDetached(QCoreApplication::applicationFilePath(), {}); };
    // Before any notification, so that no answer comes before its listener.
    QDBusConnection bus = QDBusConnection::sessionBus();
    // An empty service name matches these signals from any sender on this path and interface.
    bus.connect(QString(), path, interface, QStringLiteral("ActionInvoked"), this,
                SLOT(_actionInvoked(uint, QString)));
    bus.connect(QString(), path, interface, QStringLiteral("NotificationClosed"), this,
                SLOT(_closed(uint, uint)));
}

DbusNotifier::~DbusNotifier() = default;

bool DbusNotifier::_offersActions()
{
    if (!_actions) {
        QDBusInterface notifications(service, path, interface, QDBusConnection::sessionBus());
        const QDBusReply<QStringList> reply =
            notifications.call(QStringLiteral("GetCapabilities"));
        // A failed reply counts as no actions. The result is cached, so later notifications do not
        // ask again.
        _actions = reply.isValid() && reply.value().contains(QStringLiteral("actions"));
    }
    return *_actions;
}

bool DbusNotifier::notify(const QString &title, const QString &body)
{
    QDBusInterface notifications(service, path, interface, QDBusConnection::sessionBus());
    if (!notifications.isValid())
        return false;
    const bool actions = _offersActions();
    const QString app = QString::fromLatin1(appId);
    // Replaces-id 0 asks for a new notification, and an expiry of -1 leaves the timeout to the
    // service. Actions come as key/label pairs.
    const QDBusReply<uint> reply = notifications.call(
        QStringLiteral("Notify"), QStringLiteral("Tallyvane"), uint(0), app, title, body,
        actions ? QStringList{defaultAction, QStringLiteral("Mở Tallyvane")} : QStringList(),
        QVariantMap{{QStringLiteral("desktop-entry"), app}}, int(-1));
    if (!reply.isValid())
        return false;
    // Only ids that a click can come back for are kept. Without actions, awaitAnswers returns at
    // once.
    if (actions)
        _open.insert(reply.value());
    return true;
}

void DbusNotifier::awaitAnswers(std::chrono::milliseconds limit)
{
    if (_open.isEmpty())
        return;
    QEventLoop loop;
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    // Lets the slots end the loop before the timer does.
    _waiting = &loop;
    loop.exec();
    _waiting = nullptr;
}

void DbusNotifier::_actionInvoked(uint id, const QString &action)
{
    // Ignores other programs' notifications and any action other than the default one.
    if (!_open.contains(id) || action != defaultAction)
        return;
    // Clears every id, so one click ends the wait even when several notifications are open.
    _open.clear();
    _openWindow();
    if (_waiting)
        _waiting->quit();
}

void DbusNotifier::_closed(uint id, uint)
{
    // Removing an unknown id changes nothing.
    _open.remove(id);
    if (_open.isEmpty() && _waiting)
        _waiting->quit();
}
