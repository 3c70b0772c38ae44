#pragma once

#include "../service/service_test_support.h"
#include "check_context.h"
#include "recording_share_facility.h"

// What the check coordinators work with, as the application builds it: the service layer talking
// to a stand-in, a share facility that records, and the given clock.
struct StandInCheck : StandInClient {
    explicit StandInCheck(const StandInService &standIn,
                          CheckContext::Clock clock = &QDateTime::currentDateTime,
                          std::shared_ptr<MemoryPreferencesStore> preferences =
                              std::make_shared<MemoryPreferencesStore>(),
                          ServiceClient::Options options = timeouts())
        : StandInClient(standIn, std::move(options), std::move(preferences)),
          context(api, share, std::move(clock))
    {
    }

    RecordingShareFacility share;
    CheckContext context;
};
