#include "app_root.h"

#include "app_context.h"
#include "desktop_colour_scheme.h"
#include "desktop_share_facility.h"
#include "desktop_url_opener.h"
#include "keychain_credential_store.h"
#include "machine_device_identifier.h"
#include "platform_logging.h"
#include "sqlite_preferences_store.h"
#include "sqlite_result_store.h"
#include "systemd_user_timer.h"

#include <QDir>

namespace {

// The real piece wherever none was given. A damaged preferences file is replaced by a fresh
// one; `movedAsideTo` tells where the old one went, `locked` whether another program holds it,
// `unreadable` why it could not even be read.
AppRoot::Pieces completed(AppRoot::Pieces pieces, QString &movedAsideTo, bool &locked,
                          QString &unreadable)
{
    if (!pieces.store) {
        SqlitePreferencesStore::OpenedStore opened = SqlitePreferencesStore::open();
        pieces.store = std::move(opened.store);
        movedAsideTo = opened.movedAsideTo;
        locked = opened.lockedByAnother;
        unreadable = opened.unreadable;
        // With the file locked by another program, results are not kept for the run.
        if (!pieces.results && !locked) {
            try {
                pieces.results = std::make_shared<SqliteResultStore>(
                    SqlitePreferencesStore::defaultFilePath());
            } catch (const PreferencesError &error) {
                // Runs are then only not kept: nothing else depends on them.
                qCWarning(lcStore).noquote() << QString::fromUtf8(error.what());
            }
        }
    }
    if (!pieces.credentials)
        pieces.credentials = std::make_shared<KeychainCredentialStore>();
    if (!pieces.urlOpener)
        pieces.urlOpener = std::make_shared<DesktopUrlOpener>();
    if (!pieces.share)
        pieces.share = std::make_shared<DesktopShareFacility>(pieces.urlOpener);
    if (!pieces.userTimer)
        pieces.userTimer = std::make_shared<SystemdUserTimer>();
    if (!pieces.deviceIdentifier)
        pieces.deviceIdentifier = std::make_shared<MachineDeviceIdentifier>();
    if (!pieces.clock)
        pieces.clock = &QDateTime::currentDateTime;
    return pieces;
}

} // namespace

AppRoot::AppRoot() : AppRoot(Pieces()) {}

AppRoot::AppRoot(Pieces pieces)
    : _pieces(completed(std::move(pieces), _storeMovedAsideTo, _storeLockedByAnother,
                        _sessionReadFailure)),
      _storage(*_pieces.store, *_pieces.credentials), _http(_config, _pieces.client),
      _api(_http, *_pieces.store, _config, _pieces.api),
      _context(std::make_unique<AppContext>(_api, *_pieces.share, _pieces.clock, _config, _storage,
                                            *_pieces.urlOpener))
{
    _context->setResults(_pieces.results.get());
    _context->setUserTimer(_pieces.userTimer.get());
    _context->setPreferences(_pieces.store.get());
    if (_pieces.desktopScheme) {
        _context->setDesktopScheme(_pieces.desktopScheme);
    } else {
        _colourScheme = std::make_unique<DesktopColourScheme>();
        _context->setDesktopScheme(
            [scheme = _colourScheme.get()] { return scheme->prefersDark(); });
        QObject::connect(_colourScheme.get(), &DesktopColourScheme::changed, _context.get(),
                         &AppContext::noteDesktopSchemeChanged);
    }
}

AppRoot::~AppRoot() = default;

QCoro::Task<void> AppRoot::start()
{
    co_await _http.buildDeviceDescriptor(*_pieces.store, *_pieces.deviceIdentifier, _uuids);

    std::optional<SessionRecord> stored;
    try {
        stored = co_await _storage.restore();
    } catch (const PreferencesError &error) {
        // Keeping an unreadable record aside failed too (a store another program has locked):
        // the run goes on signed out rather than not at all.
        _sessionReadFailure = QString::fromUtf8(error.what());
        qCWarning(lcStore).noquote()
            << QStringLiteral("The stored session is not used: %1").arg(_sessionReadFailure);
    }
    if (stored)
        _config.replace(std::move(*stored));
    if (!_storeMovedAsideTo.isEmpty())
        _context->noteSessionReset(QDir::toNativeSeparators(_storeMovedAsideTo));
    else if (_storeLockedByAnother)
        _context->noteStoreLocked(
            QDir::toNativeSeparators(SqlitePreferencesStore::defaultFilePath()));
    else if (_storage.recordWasReset())
        _context->noteSessionReset(QStringLiteral("\"%1\"").arg(SessionStorage::unreadableKey));
    // Whatever was stored, the program talks to the production environment.
    _config.setFlavor(QStringLiteral("prod"));
    _http.initDomain(QStringLiteral("prod"));
}
