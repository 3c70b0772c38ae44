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

class AllowancePanelModel;
class HomePageModel;

// One application's pieces as a home screen sees them after the program's start: in-memory
// stores, a fake keychain, a recording share facility and URL opener, the service client talking
// to the stand-in in the production environment.
struct HomeFixture : StandInClient {
    explicit HomeFixture(const StandInService &standIn,
                         std::function<QDateTime()> clock = &QDateTime::currentDateTime);

    // `record` may name the demo account as %1 (user id) and %2 (user name); its token is then
    // in the keychain. The record is then restored into the session in use, as the program's
    // start does before the first home screen.
    void storeRecord(const QString &record);

    QJsonObject storedRecord() const;
    int saves() const;

    FakeCredentialStore credentials;
    SessionStorage storage;
    RecordingShareFacility share;
    RecordingUrlOpener opener;
    AppContext context;
};

// Presses "Check" on the panel and waits for the run's total; false when none came in a minute.
bool runToTheEnd(HomePageModel &home, AllowancePanelModel &panel);

// The stand-in's own figures for `service` over the home screen's period, for the demo account.
// A service row's line for `count` counted orders of `total` đồng and `excluded` not counted.
QString expectedRowLine(qsizetype count, double total, qsizetype excluded);

StandInService::Expected expectedOf(const StandInService &standIn, const HomePageModel &home,
                                    const QString &service);
