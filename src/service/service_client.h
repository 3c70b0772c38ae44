#pragma once

#include "json_fwd.h"
#include "json_reader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

class Session;
class DeviceIdentifier;
class PreferencesStore;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QRegularExpression;
class UuidV1Generator;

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
    enum class Kind {
        Rule,          // the error rule rejected the answer
        TokenRefused,  // the error rule's token codes: the session is no longer valid
        Redirected,    // a redirect instead of an answer; nothing was sent on
        Transport,     // no answer: connection, TLS, a body cut short
        Timeout,       // no answer in time
        Decoding,      // an answer that cannot be read, or lacks what the call reads
        Configuration, // the call cannot be made: no environment, no phone number, ...
        Incomplete,    // the answers cannot add up to a whole result (a history cut short)
    };
    ServiceError(Kind kind, const QString &text);
    Kind kind() const { return _kind; }
    QString text() const { return _text; }

private:
    Kind _kind;
    QString _text;
};

// What a failure says to the user: a ServiceError's text, what() of anything else.
QString errorText(const std::exception &error);

// For objects whose own signal is still being delivered when they are let go.
struct LaterDeleter {
    void operator()(QObject *object) const { object->deleteLater(); }
};

// An answer's bytes as the client reads them: bounded in size and nesting, strict UTF-8, one JSON
// object. Throws ServiceError (Decoding).
Json decodeAnswer(QByteArrayView body);

// What a call fails with when the service answers with a redirect instead of an answer.
inline const QString redirectedText = QStringLiteral("Dịch vụ chuyển hướng sang địa chỉ khác");

// An answer's body as it arrives, taken a piece at a time and never past the reader's limit
// (JsonReader::defaultMaxBytes): a larger one is cut off there, whether its head says so, it
// streams on, or a small gzip or deflate body decodes to much more. Made right after the
// request (made ready by `prepare`) is sent; a child of its reply, so it goes with it.
class BoundedBody : public QObject {
public:
    static constexpr qint64 maxBytes = JsonReader::defaultMaxBytes;

    static void prepare(QNetworkRequest &request);
    explicit BoundedBody(QNetworkReply *reply);
    ~BoundedBody() override;
    // Takes what is left once the reply has finished: the whole decoded body, or nothing when
    // it was cut off. Throws ServiceError (Decoding) for an encoded body that does not decode.
    QByteArray finish();
    bool tooLarge() const { return _tooLarge; }

private:
    void checkHead();
    void take();
    void cutOff();

    QNetworkReply *_reply;
    QByteArray _body;
    bool _tooLarge = false;
    struct Inflater;
    std::unique_ptr<Inflater> _inflater;
};

// Waits for `reply` to finish, aborting it once `deadline` has passed: the transfer timeout only
// notices silence, and a byte now and then would hold a call open for ever. True when the
// deadline ended it.
QCoro::Task<bool> finishWithin(QNetworkReply *reply, std::chrono::milliseconds deadline);

// The single path of every call to the service: envelope, environment, error rule. One instance
// per application; it reads the signed-in user's token from the session record it is given.
// Its calls share one network manager, so connections to the service are kept open between
// calls and close when the ServiceClient goes.
class ServiceClient {
public:
    struct Options {
        // Every environment's base address; none: the addresses supplied to the build. Tests and
        // the demo point the client at a stand-in this way.
        std::optional<QString> baseAddress;
        // A service that stops sending fails the call instead of hanging a run.
        std::chrono::milliseconds transferTimeout{30000};
        // A service that keeps sending a byte now and then fails the call too.
        std::chrono::milliseconds deadline{120000};
    };

    explicit ServiceClient(const Session &config);
    ServiceClient(const Session &config, Options options);
    ServiceClient(const ServiceClient &) = delete;
    ServiceClient &operator=(const ServiceClient &) = delete;
    // Calls still waiting then never end: their replies go with the manager.
    ~ServiceClient();

    // The device descriptor, filled by buildDeviceDescriptor.
    QString deviceToken;
    QString deviceId;
    QString deviceName;
    QString macAddress;
    QString ip;
    qint64 buildNumber = 0;
    std::optional<double> longitude;
    std::optional<double> latitude;

    const std::optional<QString> &domain() const { return _domain; }
    const QString &flavor() const { return _flavor; }
    std::chrono::milliseconds transferTimeout() const { return _options.transferTimeout; }
    std::chrono::milliseconds deadline() const { return _options.deadline; }

    // `text` with every secret this client has sent or received (PIN, one-time code, access
    // tokens) replaced where it stands as a whole value: what goes to a log, a failure text or a
    // report never repeats one, even when the service echoes it in an unexpected place.
    QString hideSecrets(QString text) const;

    // Selects the environment: "qa", "stg" or "prod" choose their base address; any other name
    // is kept as the flavor and leaves the address as it was.
    void initDomain(const QString &flavorName);

    // Posts `params` followed by the envelope to domain + path and applies the error rule.
    // Throws ServiceError. Both are taken by value: the call may outlive the caller's objects.
    QCoro::Task<Json> request(RequestParams params, QString path);

    // The start-up preparation: builds or restores the device descriptor from `store`. Throws on
    // a stored value of the wrong kind.
    QCoro::Task<void> buildDeviceDescriptor(PreferencesStore &store, DeviceIdentifier &identifier,
                                UuidV1Generator &uuids);

    // The error rule: the failure text of an answer, or nothing when it is no error.
    static std::optional<QString> _parseError(const QString &path, const Json &answer);
    // Whether the error rule reads `answer` as the service refusing the token.
    static bool _refusesToken(const Json &answer);

private:
    // The common parameters after the caller's own, then the signed-in user's token.
    void addEnvelope(RequestParams &params) const;
    void _rememberSecret(const QString &value);
    // The secret values of a request's parameters, and the tokens an answer hands out.
    void _rememberSecrets(const RequestParams &params);
    void _rememberSecrets(const Json &answer);

    const Session &_config;
    Options _options;
    const std::unique_ptr<QNetworkAccessManager> _network;
    std::optional<QString> _domain;
    QString _flavor;
    // Set while the client goes: the calls it aborts then fail by that name.
    bool _closing = false;
    QStringList _secrets;
    // All of `_secrets` in one pattern, longest first; made again when one is added.
    std::unique_ptr<QRegularExpression> _secretPattern;
};
