/*
 * Streams a JSON answer of a set decoded size over a socket without ever holding it whole. The
 * constructor writes the head and calls sendMore, which then runs again on each bytesWritten
 * signal and tops the socket's queue up to inFlight with pieces from nextPiece. When a Deflater
 * exists, encoded passes each piece through gzip. After the last piece the gzip stream is finished
 * and the connection closed, and a socket that is no longer connected stops the writing.
 */
#include "bulk_writer.h"

#include <QTcpSocket>

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace {

constexpr qint64 pieceSize = 64 * 1024;
// Kept in flight: the writer makes more only once the socket has sent most of it.
constexpr qint64 inFlight = 256 * 1024;

const QByteArray opening = R"({"code":143,"message":"ok","data":")";
const QByteArray closing = R"("})";

} // namespace

struct BulkWriter::Deflater {
    z_stream stream{};
    Deflater()
    {
        // 15 + 16: a gzip wrapper, as Content-Encoding: gzip means.
        if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("deflateInit2 failed");
    }
    ~Deflater() { deflateEnd(&stream); }
};

BulkWriter::BulkWriter(QTcpSocket *socket, QByteArray head, qint64 size, bool gzip)
    : QObject(socket), _socket(socket),
      _size(std::max(size, qint64(opening.size() + closing.size())))
{
    if (gzip)
        _deflater = std::make_unique<Deflater>();
    connect(socket, &QTcpSocket::bytesWritten, this, &BulkWriter::sendMore);
    _socket->write(head);
    sendMore();
}

BulkWriter::~BulkWriter() = default;

QByteArray BulkWriter::nextPiece()
{
    const qint64 fillerEnd = _size - closing.size();
    QByteArray piece;
    if (_made == 0)
        piece = opening;
    // Filler goes between the opening (first piece only) and the closing: with _size 100,
    // fillerEnd is 98, so the first piece has 35 opening bytes and 63 'x'. It then reaches 98 and
    // takes the closing, making 100.
    const qint64 filler = std::min(pieceSize, fillerEnd - _made - piece.size());
    if (filler > 0)
        piece += QByteArray(filler, 'x');
    if (_made + piece.size() == fillerEnd)
        piece += closing;
    _made += piece.size();
    return piece;
}

QByteArray BulkWriter::encoded(const QByteArray &piece, bool last)
{
    if (!_deflater)
        return piece;
    z_stream &stream = _deflater->stream;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(piece.constData()));
    stream.avail_in = uInt(piece.size());
    QByteArray out;
    char buffer[16384];
    do {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        // Z_FINISH on the last piece writes the gzip trailer. The loop repeats while deflate
        // filled the whole buffer, since more output may still be pending.
        deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
        out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
    } while (stream.avail_out == 0);
    return out;
}

void BulkWriter::sendMore()
{
    if (_done)
        return;
    if (_socket->state() != QAbstractSocket::ConnectedState) {
        // The client went away; the server deletes the socket, and this with it.
        _done = true;
        return;
    }
    while (_socket->bytesToWrite() < inFlight) {
        const QByteArray piece = nextPiece();
        // _made reaches _size only after the piece that holds the closing, so last marks exactly
        // that piece.
        const bool last = _made >= _size;
        _socket->write(encoded(piece, last));
        if (last) {
            _done = true;
            _socket->disconnectFromHost();
            return;
        }
    }
}
