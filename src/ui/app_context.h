#pragma once

#include "check_context.h"
#include "run_archive.h"
#include "session.h"

#include <QtQmlIntegration/qqmlintegration.h>

#include <functional>
#include <memory>
#include <optional>

class PreferencesStore;
class ResultStore;
class SessionStorage;
class UserTimer;
class UrlOpener;

// Everything the screens work with, made once by the application and handed to the window as
// its `app` property; the screens pass it on to the view models they make.
class AppContext : public CheckContext {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")
    // What the window tells the user once at start when the stored data could not be used or
    // cannot be written; empty when all is well.
    Q_PROPERTY(QString sessionResetNotice READ sessionResetNotice NOTIFY sessionResetNoticeChanged)

public:
    AppContext(ApiService &api, ShareFacility &share, Clock clock, Session &config,
               SessionStorage &storage, UrlOpener &urlOpener, QObject *parent = nullptr);

    Session *config() const { return &_config; }
    SessionStorage &storage() const { return _storage; }
    UrlOpener &urlOpener() const { return _urlOpener; }
    // Where finished runs are kept between starts; none keeps nothing.
    ResultStore *results() const { return _results; }
    // Also where every run of a coordinator of this context is kept.
    void setResults(ResultStore *results);
    // Where the daily check is installed; none offers no daily check.
    UserTimer *userTimer() const { return _userTimer; }
    void setUserTimer(UserTimer *timer) { _userTimer = timer; }
    // Where the window keeps its theme and place between starts; none keeps nothing.
    PreferencesStore *preferences() const { return _preferences; }
    void setPreferences(PreferencesStore *store) { _preferences = store; }
    // Whether the desktop asks for dark colours; nothing when it does not say.
    using DesktopScheme = std::function<std::optional<bool>()>;
    std::optional<bool> desktopPrefersDark() const;
    void setDesktopScheme(DesktopScheme scheme) { _desktopScheme = std::move(scheme); }
    // The desktop's colour scheme may have changed: desktopPrefersDark is asked again.
    void noteDesktopSchemeChanged() { emit desktopSchemeChanged(); }
    QString sessionResetNotice() const { return _sessionResetNotice; }
    // `keptAt` names where the old data was kept.
    void noteSessionReset(const QString &keptAt);
    // Another program holds the lock of the preferences file `file`: changes are not kept.
    void noteStoreLocked(const QString &file);

signals:
    void sessionResetNoticeChanged();
    void desktopSchemeChanged();

private:
    Session &_config;
    SessionStorage &_storage;
    UrlOpener &_urlOpener;
    ResultStore *_results = nullptr;
    std::unique_ptr<RunArchive> _archive;
    UserTimer *_userTimer = nullptr;
    PreferencesStore *_preferences = nullptr;
    DesktopScheme _desktopScheme;
    QString _sessionResetNotice;
};
