#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QtQmlIntegration/qqmlintegration.h>

#include <optional>

class AppContext;

// The window's look and place, kept between starts in the preferences store: the theme chosen
// under "Giao diện" and the size and position the window was closed at.
class WindowPreferences : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppContext *app READ app WRITE setApp NOTIFY appChanged)
    // Theme: what "Giao diện" is set to.
    Q_PROPERTY(int themeChoice READ themeChoice NOTIFY themeChanged)
    // The colours to show: the choice, or under "Hệ thống" the desktop's, dark when it does not
    // say.
    Q_PROPERTY(bool dark READ dark NOTIFY themeChanged)
    // What the window opens at: the kept size, or the default one. The kept position only while
    // it is on a screen; otherwise the desktop places the window.
    Q_PROPERTY(int openingWidth READ openingWidth NOTIFY appChanged)
    Q_PROPERTY(int openingHeight READ openingHeight NOTIFY appChanged)
    Q_PROPERTY(bool placesWindow READ placesWindow NOTIFY appChanged)
    Q_PROPERTY(int openingX READ openingX NOTIFY appChanged)
    Q_PROPERTY(int openingY READ openingY NOTIFY appChanged)

public:
    enum Theme { System, Light, Dark };
    Q_ENUM(Theme)

    static constexpr QSize defaultSize{420, 760};
    static constexpr QSize minimumSize{320, 480};

    explicit WindowPreferences(QObject *parent = nullptr);

    AppContext *app() const { return _app; }
    // Reads what is kept; set once.
    void setApp(AppContext *app);

    int themeChoice() const { return _theme; }
    bool dark() const;
    // A Theme, kept at once; anything else is ignored.
    Q_INVOKABLE void chooseTheme(int choice);

    int openingWidth() const { return _opening.width(); }
    int openingHeight() const { return _opening.height(); }
    bool placesWindow() const { return _placed; }
    int openingX() const { return _opening.x(); }
    int openingY() const { return _opening.y(); }
    // At close: the window's frame-less geometry. A maximized or full-screen window keeps the
    // size it had before, so that the next start does not open it that large but unmaximized.
    Q_INVOKABLE void keepGeometry(int x, int y, int width, int height, bool maximized);

signals:
    void appChanged();
    void themeChanged();

private:
    void _read();

    QPointer<AppContext> _app;
    Theme _theme = System;
    QRect _opening{QPoint(), defaultSize};
    bool _placed = false;
    // Asked once and again when the desktop says it changed: the asking may wait on D-Bus.
    std::optional<bool> _desktopDark;
};
