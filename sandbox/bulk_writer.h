#pragma once

#include <QByteArray>
#include <QObject>

#include <memory>

class QTcpSocket;

// Sends an answer too large to hold: the head, then a JSON object of a given size made a piece
// at a time as the connection drains, gzip-encoded if asked, then closes the connection. Lives
// as a child of its socket, so it goes with the connection.
class BulkWriter : public QObject {
public:
    BulkWriter(QTcpSocket *socket, QByteArray head, qint64 size, bool gzip);
    ~BulkWriter() override;

private:
    void sendMore();
    // The next piece of the decoded body: nothing once all of it was made.
    QByteArray nextPiece();
    QByteArray encoded(const QByteArray &piece, bool last);

    QTcpSocket *_socket;
    qint64 _size;
    qint64 _made = 0;
    bool _done = false;
    struct Deflater;
    std::unique_ptr<Deflater> _deflater;
};
