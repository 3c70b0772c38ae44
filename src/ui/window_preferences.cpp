#include "window_preferences.h"

#include "app_context.h"
#include "preferences_store.h"
#include "ui_logging.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

// Keys and values as stored; their spelling is part of the store.
const QString themeKey = QStringLiteral("windowTheme");
const QString xKey = QStringLiteral("windowX");
const QString yKey = QStringLiteral("windowY");
const QString widthKey = QStringLiteral("windowWidth");
const QString heightKey = QStringLiteral("windowHeight");
const QStringList themeNames{QStringLiteral("system"), QStringLiteral("light"),
                             QStringLiteral("dark")};

// Enough of the window's top on a screen to grab it by its title bar.
bool reachable(const QRect &window)
{
    const QRect top(window.topLeft(), QSize(window.width(), 40));
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect shown = screen->availableGeometry().intersected(top);
        if (shown.width() >= 80 && shown.height() >= 20)
            return true;
    }
    return false;
}

} // namespace

WindowPreferences::WindowPreferences(QObject *parent) : QObject(parent) {}

void WindowPreferences::setApp(AppContext *app)
{
    if (!app || app == _app)
        return;
    if (_app) {
        qCWarning(lcHome, "WindowPreferences.app is set once; a different one is ignored");
        return;
    }
    _app = app;
    _desktopDark = app->desktopPrefersDark();
    connect(app, &AppContext::desktopSchemeChanged, this, [this] {
        const bool wasDark = dark();
        _desktopDark = _app->desktopPrefersDark();
        if (dark() != wasDark)
            emit themeChanged();
    });
    _read();
    emit appChanged();
    emit themeChanged();
}

bool WindowPreferences::dark() const
{
    switch (_theme) {
    case Light:
        return false;
    case Dark:
        return true;
    case System:
        break;
    }
    // Dark was the program's only look: it stays when the desktop does not say.
    return _desktopDark.value_or(true);
}

void WindowPreferences::chooseTheme(int choice)
{
    if (choice < System || choice > Dark)
        return;
    if (PreferencesStore *store = _app ? _app->preferences() : nullptr) {
        try {
            store->setString(themeKey, themeNames.at(choice));
        } catch (const PreferencesError &error) {
            // The choice still holds for this run.
            qCWarning(lcHome).noquote() << QString::fromUtf8(error.what());
        }
    }
    if (choice == _theme)
        return;
    _theme = Theme(choice);
    emit themeChanged();
}

void WindowPreferences::keepGeometry(int x, int y, int width, int height, bool maximized)
{
    PreferencesStore *store = _app ? _app->preferences() : nullptr;
    if (!store)
        return;
    try {
        if (!maximized) {
            store->setInt(widthKey, width);
            store->setInt(heightKey, height);
        }
        store->setInt(xKey, x);
        store->setInt(yKey, y);
    } catch (const PreferencesError &error) {
        qCWarning(lcHome).noquote() << QString::fromUtf8(error.what());
    }
}

void WindowPreferences::_read()
{
    PreferencesStore *store = _app->preferences();
    if (!store)
        return;
    try {
        const int theme = themeNames.indexOf(store->getString(themeKey).value_or(QString()));
        _theme = theme < 0 ? System : Theme(theme);

        const std::optional<qint64> width = store->getInt(widthKey);
        const std::optional<qint64> height = store->getInt(heightKey);
        // A size below the window's minimum was not left by this program.
        if (width && height && *width >= minimumSize.width() && *height >= minimumSize.height() &&
            *width <= 100000 && *height <= 100000)
            _opening.setSize(QSize(int(*width), int(*height)));

        const std::optional<qint64> x = store->getInt(xKey);
        const std::optional<qint64> y = store->getInt(yKey);
        if (x && y && qAbs(*x) <= 100000 && qAbs(*y) <= 100000) {
            const QRect kept(QPoint(int(*x), int(*y)), _opening.size());
            // A screen unplugged since: the desktop finds the window a place.
            _placed = reachable(kept);
            if (_placed)
                _opening = kept;
        }
    } catch (const PreferencesError &error) {
        // A value of the wrong kind: the defaults, as on a first start.
        qCWarning(lcHome).noquote() << QString::fromUtf8(error.what());
    }
}
