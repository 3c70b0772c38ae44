#pragma once

// What the check-run benchmarks share: a share facility that drops the report, the demo
// sign-in, and one timed run of the coordinator.

#include "api_service.h"
#include "check_run.h"
#include "share_facility.h"
#include "stand_in_service.h"
#include "base64_text.h"
#include "blank_text.h"

#include <QElapsedTimer>
#include <QEventLoop>

#include <cstdio>
#include <optional>

class NoShare : public ShareFacility {
public:
    ShareOutcome share(const QString &, const QString &) override { return {}; }
};

inline QCoro::Task<std::optional<UserRecord>> signIn(ApiService &api, StandInAccount account)
{
    try {
        UserRecord user = co_await api.verifyPin(account.phone, account.pin);
        if (isEmpty(user.accessToken.value_or(QString())))
            user = co_await api.verifyOtp(account.otp, account.phone);
        co_return user;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "sign-in failed: %s\n", error.what());
        co_return std::nullopt;
    }
}

// Wall time in seconds of one run, from "Check" to the published total.
inline double timedRun(CheckRun &main)
{
    QEventLoop loop;
    QObject::connect(&main, &CheckRun::totalChanged, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    main.startToCheck();
    loop.exec();
    return double(timer.nsecsElapsed()) / 1e9;
}
