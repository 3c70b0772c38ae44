/*
 * Sends a prepared HTTP answer one byte per timer tick, the first at once, and disconnects once
 * every byte is written. It is a child of its socket and goes with it. breakOff ends it early and
 * writes only what is left of the head, so the client gets a whole head and then a closed
 * connection.
 */
#include "trickle_writer.h"

#include <QTcpSocket>

TrickleWriter::TrickleWriter(QTcpSocket *socket, QByteArray head, QByteArray body,
                             std::chrono::milliseconds interval)
    : QObject(socket), _socket(socket), _answer(head + body), _headSize(head.size())
{
    _timer.setInterval(interval);
    connect(&_timer, &QTimer::timeout, this, &TrickleWriter::sendNext);
    sendNext();
    _timer.start();
}

void TrickleWriter::sendNext()
{
    if (_socket->state() != QAbstractSocket::ConnectedState) {
        // The client went away; the server deletes the socket, and this with it.
        _timer.stop();
        return;
    }
    if (_sent < _answer.size()) {
        _socket->write(_answer.constData() + _sent, 1);
        ++_sent;
    }
    if (_sent == _answer.size()) {
        _timer.stop();
        _socket->disconnectFromHost();
    }
}

void TrickleWriter::breakOff()
{
    _timer.stop();
    if (_socket->state() != QAbstractSocket::ConnectedState)
        return;
    // Only the head is completed; the rest of the body is never sent.
    if (_sent < _headSize)
        _socket->write(_answer.mid(_sent, _headSize - _sent));
    _sent = _answer.size();
    _socket->disconnectFromHost();
}
