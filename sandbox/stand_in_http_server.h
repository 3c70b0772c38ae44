#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHttpServerRequest>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

class QTcpSocket;

// An answer as it goes on the wire.
struct Reply {
    int status = 200;
    QByteArray contentType = "application/json; charset=utf-8";
    QByteArray body;
};

// Hands every parsed request to the service; answers are written by the service itself, now
// or later, or never (that is what some faults are for).
class StandInHttpServer : public QAbstractHttpServer {
public:
    using Handler = std::function<void(const QHttpServerRequest &, QTcpSocket *)>;
    explicit StandInHttpServer(Handler handler, QObject *parent);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override {}

private:
    Handler _handler;
};

// Decoded pairs of a form body, in wire order; a key without "=" has an empty value.
QList<QPair<QString, QString>> parseForm(const QByteArray &body);
QString methodName(QHttpServerRequest::Method method);

// Status line and headers of `reply`, up to and with the empty line.
QByteArray replyHead(const Reply &reply);
// Sends `reply`, or its head and only `bodyBytes` of its body, and closes the connection.
void writeReply(QTcpSocket *socket, const Reply &reply, qsizetype bodyBytes = -1);
