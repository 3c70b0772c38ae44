#include "stand_in_http_server.h"

#include <QMetaEnum>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

// One client's connection. The HTTP layer reads its requests but does not tell their version,
// which decides whether an HTTP/1.0 client keeps the connection, so the first request line is
// looked at on its way in. A client does not change versions on one connection.
class ClientConnection : public QTcpSocket {
public:
    explicit ClientConnection(QObject *parent) : QTcpSocket(parent)
    {
        // Made before the HTTP layer connects its reader, so this sees the bytes first.
        _firstLineWatch =
            connect(this, &QTcpSocket::readyRead, this, &ClientConnection::readFirstLine);
    }

    // Once a request asks to close the connection, it closes after the next answer.
    void takeRequest(const QHttpServerRequest &request)
    {
        bool close = false;
        bool keepAlive = false;
        for (const QByteArray &option : request.value("connection").toLower().split(',')) {
            close = close || option.trimmed() == "close";
            keepAlive = keepAlive || option.trimmed() == "keep-alive";
        }
        _keepsAlive = _keepsAlive && !close && (!_http10 || keepAlive);
    }

    bool keepsAlive() const { return _keepsAlive; }

private:
    void readFirstLine()
    {
        // Only what the HTTP layer has not taken yet: peek reads without consuming.
        _firstLine += peek(bytesAvailable());
        while (_firstLine.startsWith('\r') || _firstLine.startsWith('\n'))
            _firstLine.remove(0, 1);
        const qsizetype end = _firstLine.indexOf('\n');
        if (end < 0 && _firstLine.size() < 8192)
            return;
        _http10 = _firstLine.left(end).trimmed().endsWith(" HTTP/1.0");
        disconnect(_firstLineWatch);
        _firstLine.clear();
    }

    QMetaObject::Connection _firstLineWatch;
    QByteArray _firstLine;
    bool _http10 = false;
    bool _keepsAlive = true;
};

class ConnectionListener : public QTcpServer {
public:
    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *connection = new ClientConnection(this);
        if (connection->setSocketDescriptor(descriptor))
            addPendingConnection(connection);
        else
            delete connection;
    }
};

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

quint16 StandInHttpServer::listen(const QHostAddress &address, quint16 port)
{
    auto *listener = new ConnectionListener(this);
    if (!listener->listen(address, port)) {
        delete listener;
        return 0;
    }
    bind(listener);
    return listener->serverPort();
}

bool StandInHttpServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    if (auto *connection = dynamic_cast<ClientConnection *>(socket))
        connection->takeRequest(request);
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

QByteArray replyHead(const Reply &reply, bool keepAlive)
{
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    head += "Content-Type: " + reply.contentType + "\r\n";
    if (!reply.location.isEmpty())
        head += "Location: " + reply.location + "\r\n";
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    return head;
}

void writeReply(QTcpSocket *socket, const Reply &reply, qsizetype bodyBytes)
{
    const auto *connection = dynamic_cast<const ClientConnection *>(socket);
    const bool keepAlive = connection && connection->keepsAlive();
    // An answer cut short has the head the whole answer would have had.
    socket->write(replyHead(reply, keepAlive) +
                  (bodyBytes < 0 ? reply.body : reply.body.left(bodyBytes)));
    if (!keepAlive || bodyBytes >= 0)
        socket->disconnectFromHost();
}
