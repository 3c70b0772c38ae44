#include "app_shell.h"
#include "control_accessible.h"

#include "version.h"

#include <QFont>
#include <QGuiApplication>
#include <QLocale>
#include <QQuickStyle>

#include <exception>

namespace {

// QCoro::waitFor drops a task's exception and then waits for ever, so the failure is caught here.
QCoro::Task<std::optional<QString>> failureOf(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        co_return QString::fromLocal8Bit(error.what());
    } catch (...) {
        co_return QStringLiteral("unknown failure");
    }
    co_return std::nullopt;
}

} // namespace

namespace AppShell {

void configure()
{
    QGuiApplication::setApplicationName(QStringLiteral("Tallyvane"));
    QGuiApplication::setOrganizationName(QStringLiteral("Tallyvane"));
    QGuiApplication::setApplicationVersion(QString::fromLatin1(Tallyvane::version));
    // Ties the window to the installed launcher entry and its icon (Wayland asks by this name).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.tallyvane.Tallyvane"));

    // The program's own texts are literals; the locale only governs the toolkit's texts.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    // Pixel sizes do not follow the desktop's text-size setting, so every screen keeps one scale.
    QFont font = QGuiApplication::font();
    font.setPixelSize(14);
    QGuiApplication::setFont(font);

    QQuickStyle::setStyle(QStringLiteral("Material"));
    ControlAccessible::install();
}

std::optional<QString> runToEnd(QCoro::Task<void> task)
{
    return QCoro::waitFor(failureOf(std::move(task)));
}

QUrl mainUrl()
{
    return QUrl(QStringLiteral("qrc:/Tallyvane/Main.qml"));
}

} // namespace AppShell
