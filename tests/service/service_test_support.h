#pragma once

#include "api_service.h"
#include "dev_config.h"
#include "http_utils.h"
#include "preferences_store.h"
#include "stand_in_service.h"
#include "string_ext.h"
#include "wait_for_task.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

// One of the build's encoded texts in plain form.
inline QString plain(const char *encoded)
{
    return StringExt::decodeBase64(QString::fromLatin1(encoded));
}

// What a task ended with: its value, or the text of its failure.
template <typename T> struct Outcome {
    std::optional<T> value;
    bool failed = false;
    bool serviceError = false; // the failure was a ServiceError
    QString error;             // its text, or what() of any other exception
};

template <typename T> Outcome<T> outcomeOf(QCoro::Task<T> task)
{
    Outcome<T> outcome;
    try {
        outcome.value = waitForTask(std::move(task));
    } catch (const ServiceError &error) {
        outcome.failed = outcome.serviceError = true;
        outcome.error = error.text();
    } catch (const std::exception &error) {
        outcome.failed = true;
        outcome.error = QString::fromUtf8(error.what());
    }
    return outcome;
}

// Points the service client at a stand-in in the production environment, with `store` as the
// shared preferences, and puts the client's global state back when it goes (the shared
// preferences become none).
class StandInSession {
public:
    StandInSession(const StandInService &standIn, std::shared_ptr<PreferencesStore> store)
        : _domain(HttpUtils::shared().domain), _flavor(HttpUtils::shared().flavor),
          _user(currentConfig().userInfo)
    {
        HttpUtils::shared().domain = standIn.baseUrl().toString();
        HttpUtils::shared().flavor = QStringLiteral("prod");
        setSharedPref(std::move(store));
    }
    ~StandInSession()
    {
        setSharedPref(nullptr);
        HttpUtils::shared().domain = _domain;
        HttpUtils::shared().flavor = _flavor;
        currentConfig().userInfo = _user;
        ApiService::instance().corpPaymentCode = QStringLiteral("25");
    }
    StandInSession(const StandInSession &) = delete;
    StandInSession &operator=(const StandInSession &) = delete;

private:
    std::optional<QString> _domain;
    QString _flavor;
    std::shared_ptr<UserModel> _user;
};
