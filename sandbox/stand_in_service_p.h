#pragma once

// What the parts of the stand-in share: the build configuration as it reads it, the service's
// answers, and the state behind StandInService.

#include "config_text.h"
#include "encoded_config.h"
#include "history_generator.h"
#include "json.h"
#include "stand_in_http_server.h"
#include "stand_in_service.h"
#include "trickle_writer.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTcpSocket>
#include <QUrl>

#include <optional>

// The build configuration, decoded once: the stand-in checks every call against it.
struct ServiceConfig {
    QString clientId = configText(EncodedConfig::clientId);
    QString envelopeField1Name = configText(EncodedConfig::envelopeField1Name);
    QString envelopeField1Value = configText(EncodedConfig::envelopeField1Value);
    QString envelopeField2Name = configText(EncodedConfig::envelopeField2Name);
    QString envelopeField2Value = configText(EncodedConfig::envelopeField2Value);
    QString tokenLoginField1Name = configText(EncodedConfig::tokenLoginField1Name);
    QString tokenLoginField2Name = configText(EncodedConfig::tokenLoginField2Name);
    QString checkField1Name = configText(EncodedConfig::checkField1Name);
    QString checkField2Name = configText(EncodedConfig::checkField2Name);
    GeneratorNames names{configText(EncodedConfig::tripPaymentField),
                         configText(EncodedConfig::foodGroupFlag),
                         configText(EncodedConfig::foodGroupMembers)};

    // The client joins base address and path by concatenation, so the server sees the path
    // of the base address followed by the configured path.
    QString basePath = [] {
        QString path = QUrl(configText(EncodedConfig::baseUrlProd)).path();
        return path.endsWith(u'/') ? path : path + u'/';
    }();
    QString phoneLogin = basePath + configText(EncodedConfig::pathPhoneLogin);
    QString tokenLogin = basePath + configText(EncodedConfig::pathTokenLogin);
    QString tripHistory = basePath + configText(EncodedConfig::pathTripHistory);
    QString parcelHistory = basePath + configText(EncodedConfig::pathParcelHistory);
    QString foodHistory = basePath + configText(EncodedConfig::pathFoodHistory);
    QString tripDetail = basePath + configText(EncodedConfig::pathTripDetail);
    QString foodDetail = basePath + configText(EncodedConfig::pathFoodDetail);
    QString update = QUrl(configText(EncodedConfig::updateUrl)).path();
};

inline const ServiceConfig &config()
{
    static const ServiceConfig instance;
    return instance;
}

inline Json text(const QString &value)
{
    return value.toStdString();
}

inline Reply jsonReply(const Json &answer, int status = 200)
{
    Reply reply;
    reply.status = status;
    reply.body = QByteArray::fromStdString(answer.dump());
    return reply;
}

// The service's own failures: a code outside the accepted ones and a message.
inline Reply failure(const char *codeKey, int code, const QString &message, int status = 200)
{
    return jsonReply({{codeKey, code}, {"message", text(message)}}, status);
}

class StandInService::Private {
public:
    struct PendingFault {
        Fault fault;
        int remaining = 0;
    };

    Private(StandInService *q, StandInOptions options);

    // stand_in_service.cpp: one request from its arrival to its answer.
    void handle(const QHttpServerRequest &request, QTcpSocket *socket);
    QString servicePath(const QString &path) const;

    // stand_in_routes.cpp: the service's calls. `newOrders` arrive in the caller's history
    // before a history call is answered.
    Reply answer(const ReceivedRequest &request, int newOrders = 0);
    std::optional<QString> envelopeError(const ReceivedRequest &request) const;
    std::optional<StandInAccount> userOfToken(const QString &token) const;
    QString issueToken(const StandInAccount &account);
    Reply phoneLogin(const ReceivedRequest &request);
    Reply tokenLogin(const ReceivedRequest &request);
    Reply historyPage(const ReceivedRequest &request, QChar service, const StandInAccount &user,
                      int newOrders);
    Reply detail(const ReceivedRequest &request, QChar service, const StandInAccount &user);
    Reply updateDocument() const;

    // stand_in_control.cpp: the control interface under /_control/.
    static bool isControlPath(const QString &path);
    Reply control(const QHttpServerRequest &request, const QString &path);

    // fault_delivery.cpp: the answer a fault makes of `reply`, sent, held or trickled.
    void deliver(QTcpSocket *socket, const Reply &reply, const Fault &fault);
    // The normal answer with the orders an EditOrders fault names changed.
    static Reply editedOrders(Reply reply, const Fault &fault);
    // Ends every connection a fault holds or trickles on; each of those calls fails.
    void releaseConnections();

    StandInService *q;
    StandInOptions options;
    HistoryGenerator generator;
    StandInHttpServer *server = nullptr;
    quint16 port = 0;
    QList<ReceivedRequest> requests;
    QHash<QString, QList<PendingFault>> faults;
    bool ignoreOffset = false;
    // While a History fault is answered: the orders that stand for the caller's history.
    std::optional<Json> historyOverride;
    QHash<QString, QString> issuedTokens; // token -> user id
    QSet<QString> revokedTokens;
    QList<QPointer<QTcpSocket>> heldConnections;
    QList<QPointer<TrickleWriter>> trickles;
};
