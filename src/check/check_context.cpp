/*
 * Builds the context, keeping references to the services, share facility and clock.
 */
#include "check_context.h"

CheckContext::CheckContext(ApiService &api, ShareFacility &share, Clock clock, QObject *parent)
    : QObject(parent), _api(api), _share(share), _clock(std::move(clock))
{
}
