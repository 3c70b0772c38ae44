#pragma once

#include "../service/service_test_support.h"
#include "app_context.h"
#include "fake_credential_store.h"
#include "recording_share_facility.h"
#include "recording_url_opener.h"
#include "session_storage.h"

#include <QDateTime>
#include <QJsonObject>

#include <functional>

// One application's pieces as a home screen sees them: in-memory stores, a fake keychain, a
// recording share facility and URL opener, the service client talking to the stand-in.
struct HomeFixture : StandInClient {
    explicit HomeFixture(const StandInService &standIn,
                         std::function<QDateTime()> clock = &QDateTime::currentDateTime);

    // `record` may name the demo account as %1 (user id) and %2 (user name); its token is then
    // in the keychain.
    void storeRecord(const QString &record);

    QJsonObject storedRecord() const;
    int saves() const;

    FakeCredentialStore credentials;
    SessionStorage storage;
    RecordingShareFacility share;
    RecordingUrlOpener opener;
    AppContext context;
};
