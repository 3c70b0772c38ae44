#include "desktop_colour_scheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString colourSchemeKey = QStringLiteral("color-scheme");

// Read answers a variant in a variant; the value may come wrapped once more or not at all.
std::optional<uint> schemeValue(QVariant value)
{
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    bool isNumber = false;
    const uint number = value.toUInt(&isNumber);
    return isNumber ? std::optional<uint>(number) : std::nullopt;
}

std::optional<uint> readPortal()
{
    QDBusMessage request = QDBusMessage::createMethodCall(
        portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    request << appearance << colourSchemeKey;
    // A portal that does not answer quickly must not hold up the window.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(request, QDBus::Block, 1000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return schemeValue(reply.arguments().constFirst());
}

// The running application when it has a GUI; the command line runs on a plain core application,
// which `qGuiApp` would wrongly cast.
QGuiApplication *guiApplication()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance());
}

} // namespace

DesktopColourScheme::DesktopColourScheme(QObject *parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        _portalValue = readPortal();
        bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"),
                    this, SLOT(_onSettingChanged(QString, QString, QDBusVariant)));
    }
    if (QGuiApplication *application = guiApplication())
        application->installEventFilter(this);
}

bool DesktopColourScheme::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == guiApplication() && event->type() == QEvent::ApplicationPaletteChange)
        emit changed();
    return QObject::eventFilter(watched, event);
}

std::optional<bool> DesktopColourScheme::prefersDark() const
{
    if (_portalValue) {
        if (const std::optional<bool> dark = fromPortal(*_portalValue))
            return dark;
    }
    return guiApplication() ? fromPalette(QGuiApplication::palette()) : std::nullopt;
}

std::optional<bool> DesktopColourScheme::fromPortal(uint value)
{
    switch (value) {
    case 1:
        return true;
    case 2:
        return false;
    default:
        return std::nullopt;
    }
}

std::optional<bool> DesktopColourScheme::fromPalette(const QPalette &palette)
{
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    // The light grey of Qt's built-in palette.
    if (window == QColor(0xef, 0xef, 0xef))
        return std::nullopt;
    return window.lightness() < 128;
}

void DesktopColourScheme::_onSettingChanged(const QString &group, const QString &key,
                                            const QDBusVariant &value)
{
    if (group != appearance || key != colourSchemeKey)
        return;
    _portalValue = schemeValue(value.variant());
    emit changed();
}
