#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHostAddress>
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
    QByteArray location; // a Location header when not empty
};

// Hands every parsed request to the service; answers are written by the service itself, now
// or later, or never (that is what some faults are for). A connection stays open for the
// client's next request, as the service's own do, unless the client asks to close it: a
// "Connection: close" request, or HTTP/1.0 without "Connection: keep-alive". Requests sent ahead
// of an answer are read in order, but an answer a fault holds back is overtaken by the next.
class StandInHttpServer : public QAbstractHttpServer {
public:
    using Handler = std::function<void(const QHttpServerRequest &, QTcpSocket *)>;
    explicit StandInHttpServer(Handler handler, QObject *parent);

    // In place of QAbstractHttpServer::listen, whose connections would not tell a request's
    // HTTP version. Returns the port, 0 on failure.
    quint16 listen(const QHostAddress &address, quint16 port);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override {}

private:
    Handler _handler;
};

// Decoded pairs of a form body, in wire order; a key without "=" has an empty value.
QList<QPair<QString, QString>> parseForm(const QByteArray &body);
QString methodName(QHttpServerRequest::Method method);

// Status line and headers of `reply`, up to and with the empty line; `keepAlive` tells the
// client whether the connection takes another request after this answer.
QByteArray replyHead(const Reply &reply, bool keepAlive);
// Sends `reply` and keeps the connection for the next request unless the request it answers
// asked to close it. With `bodyBytes`, sends the head and only that many bytes of the body and
// closes the connection: an answer cut short.
void writeReply(QTcpSocket *socket, const Reply &reply, qsizetype bodyBytes = -1);
