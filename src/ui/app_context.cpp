#include "app_context.h"

#include "current_config.h"

AppContext::AppContext(ApiService &api, ShareFacility &share, Clock clock, CurrentConfig &config,
                       SessionStorage &storage, UrlOpener &urlOpener, QObject *parent)
    : CheckContext(api, share, std::move(clock), parent), _config(config), _storage(storage),
      _urlOpener(urlOpener)
{
}
