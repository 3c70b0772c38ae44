#pragma once

#include "api_service.h"
#include "config_text.h"
#include "session.h"
#include "encoded_config.h"
#include "service_client.h"
#include "memory_preferences_store.h"
#include "stand_in_service.h"
#include "base64_text.h"
#include "blank_text.h"
#include "wait_for_task.h"

#include <QCoroTask>
#include <QLoggingCategory>
#include <QString>
#include <QUrl>

#include <chrono>

#include <memory>
#include <optional>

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

// Turns on the request log's debug lines, which are off unless asked for, while it lives.
class RequestLogOn {
public:
    RequestLogOn()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("tallyvane.client.debug=true"));
    }
    ~RequestLogOn() { QLoggingCategory::setFilterRules(QString()); }
    RequestLogOn(const RequestLogOn &) = delete;
    RequestLogOn &operator=(const RequestLogOn &) = delete;
};

// The client's timeouts for a test: the defaults unless a row waits for one to pass.
inline ServiceClient::Options
timeouts(std::chrono::milliseconds transferTimeout = std::chrono::seconds(30),
         std::chrono::milliseconds deadline = std::chrono::seconds(120))
{
    return ServiceClient::Options{
        .baseAddress = {}, .transferTimeout = transferTimeout, .deadline = deadline};
}

// The service layer as the application builds it, with an in-memory store, talking to a stand-in
// in the production environment. Each test makes its own; nothing is shared between them.
struct StandInClient {
    explicit StandInClient(const StandInService &standIn, ServiceClient::Options options = timeouts(),
                           std::shared_ptr<MemoryPreferencesStore> preferences =
                               std::make_shared<MemoryPreferencesStore>())
        : store(std::move(preferences)), http(config, withBaseAddress(std::move(options), standIn)),
          api(http, *store, config,
              ApiService::Options{.updateUrl = standIn.baseUrl().resolved(
                                      QUrl(configText(EncodedConfig::updateUrl)).path().mid(1))})
    {
        http.initDomain(QStringLiteral("prod"));
    }

    static ServiceClient::Options withBaseAddress(ServiceClient::Options options,
                                              const StandInService &standIn)
    {
        options.baseAddress = standIn.baseUrl().toString();
        return options;
    }

    void signIn(const QString &userId, const QString &token)
    {
        config.setUserInfo(
            std::make_shared<UserRecord>(UserRecord{QStringLiteral("Demo"), userId, token}));
    }

    std::shared_ptr<MemoryPreferencesStore> store;
    Session config;
    ServiceClient http;
    ApiService api;
};
