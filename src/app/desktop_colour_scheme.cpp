#include "desktop_colour_scheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QtConcurrent/QtConcurrentRun>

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

// The running application when it has a GUI; the command line runs on a plain core application,
// which `qGuiApp` would wrongly cast.
QGuiApplication *guiApplication()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance());
}

} // namespace

DesktopColourScheme::DesktopColourScheme(QObject *parent) : QObject(parent)
{
    _answer = QtConcurrent::run([this] { return _askPortal(); });
    if (QGuiApplication *application = guiApplication())
        application->installEventFilter(this);
}

DesktopColourScheme::~DesktopColourScheme()
{
    // The worker names this object as the receiver of the portal's changes.
    _answer.waitForFinished();
}

std::optional<uint> DesktopColourScheme::_askPortal()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    // Followed from before the question, so no change falls between the answer and the
    // following; changes arrive on this object's thread. The slot is found by its signature,
    // whose argument type must be known by name first.
    qRegisterMetaType<QDBusVariant>();
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"),
                this, SLOT(_onSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage request = QDBusMessage::createMethodCall(
        portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    request << appearance << colourSchemeKey;
    // A portal that does not answer quickly must not hold up the window.
    const QDBusMessage reply = bus.call(request, QDBus::Block, 1000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return schemeValue(reply.arguments().constFirst());
}

void DesktopColourScheme::_takeAnswer() const
{
    if (_answerTaken)
        return;
    _answerTaken = true;
    _portalValue = _answer.result();
}

bool DesktopColourScheme::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == guiApplication() && event->type() == QEvent::ApplicationPaletteChange)
        emit changed();
    return QObject::eventFilter(watched, event);
}

std::optional<bool> DesktopColourScheme::prefersDark() const
{
    _takeAnswer();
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
    _takeAnswer();
    _portalValue = schemeValue(value.variant());
    emit changed();
}
