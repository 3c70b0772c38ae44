#pragma once

#include "api_service.h"
#include "check_context.h"
#include "session.h"
#include "service_client.h"
#include "session_storage.h"
#include "uuid_v1.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class AppContext;
class CredentialStore;
class DesktopColourScheme;
class DeviceIdentifier;
class PreferencesStore;
class ResultStore;
class ShareFacility;
class UrlOpener;
class UserTimer;

// The one place that builds the program's pieces and hands them down. A piece left empty in
// `Pieces` is the real one: the preferences file in the application-data folder, the system
// keychain, the desktop's share facility, URL opener and colour scheme, the machine's identifier
// and clock.
class AppRoot {
public:
    struct Pieces {
        std::shared_ptr<PreferencesStore> store;
        // Made beside a preferences file made here; none keeps no results.
        std::shared_ptr<ResultStore> results;
        std::shared_ptr<CredentialStore> credentials;
        std::shared_ptr<UrlOpener> urlOpener;
        std::shared_ptr<ShareFacility> share;
        std::shared_ptr<UserTimer> userTimer; // where the daily check is installed
        std::shared_ptr<DeviceIdentifier> deviceIdentifier;
        // Whether the desktop asks for dark colours (nothing: it does not say); the real one
        // asks the settings portal and the platform theme, and follows their changes.
        std::function<std::optional<bool>()> desktopScheme;
        CheckContext::Clock clock;
        ServiceClient::Options client;
        ApiService::Options api;
    };

    // Throws PreferencesError when the preferences store cannot be opened.
    explicit AppRoot(Pieces pieces);
    AppRoot();
    ~AppRoot();
    AppRoot(const AppRoot &) = delete;
    AppRoot &operator=(const AppRoot &) = delete;

    // Before the window: the device descriptor, the stored session and its environment. The
    // stored user's token is checked by each home screen as it starts (HomePageModel).
    QCoro::Task<void> start();

    AppContext &context() const { return *_context; }
    // Where a damaged preferences file was moved before a fresh one took its place; empty when
    // the stored file was used.
    const QString &storeMovedAsideTo() const { return _storeMovedAsideTo; }
    // Whether another program held the preferences file's lock at start: what could be read is
    // used, but changes made in this run may not be kept.
    bool storeLockedByAnother() const { return _storeLockedByAnother; }
    // Why the stored session could not be read at start (another program holding the file even
    // against readers): who is signed in is then not known. Empty when it was read, or when
    // none was stored.
    const QString &sessionReadFailure() const { return _sessionReadFailure; }
    Session &config() { return _config; }
    ServiceClient &http() { return _http; }
    ApiService &api() { return _api; }
    SessionStorage &storage() { return _storage; }
    PreferencesStore &store() const { return *_pieces.store; }
    CredentialStore &credentials() const { return *_pieces.credentials; }

private:
    QString _storeMovedAsideTo; // before _pieces, which fills them
    bool _storeLockedByAnother = false;
    QString _sessionReadFailure; // before _pieces too

    Pieces _pieces;
    UuidV1Generator _uuids;
    Session _config;
    SessionStorage _storage;
    ServiceClient _http;
    ApiService _api;
    std::unique_ptr<DesktopColourScheme> _colourScheme; // none when the pieces gave one
    std::unique_ptr<AppContext> _context;
};
