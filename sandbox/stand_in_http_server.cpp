#include "stand_in_http_server.h"

#include <QMetaEnum>
#include <QTcpSocket>

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

StandInHttpServer::StandInHttpServer(Handler handler, QObject *parent)
    : QAbstractHttpServer(parent), _handler(std::move(handler))
{
}

bool StandInHttpServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    _handler(request, socket);
    return true;
}

QList<QPair<QString, QString>> parseForm(const QByteArray &body)
{
    QList<QPair<QString, QString>> pairs;
    const auto decode = [](QByteArray part) {
        part.replace('+', ' ');
        const QString text = QString::fromUtf8(QByteArray::fromPercentEncoding(part));
        return text.isNull() ? QStringLiteral("") : text; // present, even when empty
    };
    for (const QByteArray &part : body.split('&')) {
        if (part.isEmpty())
            continue;
        const qsizetype eq = part.indexOf('=');
        if (eq < 0)
            pairs.append({decode(part), QStringLiteral("")});
        else
            pairs.append({decode(part.left(eq)), decode(part.mid(eq + 1))});
    }
    return pairs;
}

QString methodName(QHttpServerRequest::Method method)
{
    const char *key = QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(int(method));
    return key ? QString::fromLatin1(key).toUpper() : QStringLiteral("UNKNOWN");
}

QByteArray replyHead(const Reply &reply)
{
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    head += "Content-Type: " + reply.contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    // Every answer ends its connection: the client opens one per call anyway.
    head += "Connection: close\r\n\r\n";
    return head;
}

void writeReply(QTcpSocket *socket, const Reply &reply, qsizetype bodyBytes)
{
    socket->write(replyHead(reply) + (bodyBytes < 0 ? reply.body : reply.body.left(bodyBytes)));
    socket->disconnectFromHost();
}
