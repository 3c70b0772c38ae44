#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <chrono>

class QTcpSocket;

// Sends an answer one byte per interval, then closes the connection: a client that only gives
// up on silence waits for ever. Lives as a child of its socket, so it goes with the connection.
class TrickleWriter : public QObject {
public:
    TrickleWriter(QTcpSocket *socket, QByteArray head, QByteArray body,
                  std::chrono::milliseconds interval);

    // Stops and closes the connection. The rest of the head goes out first: a client that lost
    // the connection inside the head may send the call again, and the call is to fail.
    void breakOff();

private:
    void sendNext();

    QTcpSocket *_socket;
    QByteArray _answer;
    qsizetype _headSize;
    qsizetype _sent = 0;
    QTimer _timer;
};
