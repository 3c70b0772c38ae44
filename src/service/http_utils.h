#pragma once

#include "json.h"

#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

class PreferencesStore;
class DeviceIdentifier;

// Request parameters: text keys to text values, in wire order.
class RequestParams {
public:
    RequestParams() = default;
    RequestParams(std::initializer_list<QPair<QString, QString>> pairs);

    // A key already present keeps its position and takes the new value; a new key is appended.
    void insert(const QString &key, const QString &value);
    bool contains(const QString &key) const;
    QString value(const QString &key) const;
    const QList<QPair<QString, QString>> &pairs() const { return _pairs; }

private:
    QList<QPair<QString, QString>> _pairs;
};

// A failed call. `text()` is what the user is shown: the error rule's text, or the description
// of the underlying transport or decoding error.
class ServiceError : public std::runtime_error {
public:
    enum class Kind { Rule, Transport, Timeout, Decoding, Configuration };
    ServiceError(Kind kind, const QString &text);
    Kind kind() const { return _kind; }
    QString text() const { return _text; }

private:
    Kind _kind;
    QString _text;
};

// The single path of every call to the service: envelope, environment, error rule.
class HttpUtils {
public:
    static HttpUtils &shared();

    std::optional<QString> domain;
    QString deviceToken;
    QString deviceId;
    QString deviceName;
    QString macAddress;
    QString ip;
    qint64 buildNumber = 0;
    std::optional<double> longitude;
    std::optional<double> latitude;
    QString flavor;

    // A service that never answers fails the call instead of hanging a run.
    std::chrono::milliseconds transferTimeout{30000};

    void initDomain(const QString &flavorName);

    // Adds the envelope to `params` in place, posts the form to domain + path and applies the
    // error rule. Throws ServiceError.
    QCoro::Task<Json> request(RequestParams &params, const QString &path);

    // The start-up preparation: opens the preferences store (when `store` is null, the one in
    // the application-data folder), makes it the shared one and builds or restores the device
    // descriptor. Throws on a store that cannot be opened or a stored value of the wrong kind.
    QCoro::Task<void> initParam(std::shared_ptr<PreferencesStore> store = {},
                                DeviceIdentifier *identifier = nullptr);

    std::optional<QString> _parseError(const QString &path, const Json &answer) const;

private:
    // The common parameters after the caller's own, then the signed-in user's token.
    void addEnvelope(RequestParams &params) const;
};
