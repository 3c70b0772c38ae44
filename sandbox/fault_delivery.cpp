// How a fault's answer goes out: in place of the normal one, late, cut short, a byte at a time,
// or not at all.
#include "stand_in_service_p.h"

#include "bulk_writer.h"

#include <QTimer>

void StandInService::Private::deliver(QTcpSocket *socket, const Reply &reply, const Fault &fault)
{
    // NoAnswer writes nothing and keeps the socket open; releaseConnections answers it later.
    if (fault.kind == Fault::Kind::NoAnswer) {
        heldConnections.append(socket);
        return;
    }
    if (fault.kind == Fault::Kind::Trickle) {
        // `delay` is the pace here, not a wait before the first byte. The writer closes the
        // connection after the last byte, as the head says.
        trickles.removeIf([](const QPointer<TrickleWriter> &trickle) { return !trickle; });
        trickles.append(
            new TrickleWriter(socket, replyHead(reply, false), reply.body, fault.delay));
        return;
    }
    if (fault.kind == Fault::Kind::Oversized) {
        // Made as it goes: the stand-in never holds such an answer whole.
        QByteArray head = replyHead({200, "application/json; charset=utf-8", {}, {}}, false);
        // The head is built for an empty body. Its Content-Length line is replaced by the real
        // size, or removed when the fault is unannounced or gzip, because the encoded length is
        // not known ahead.
        const QByteArray length = "Content-Length: 0\r\n";
        head.replace(length, fault.unannounced || fault.gzip
                                 ? QByteArray()
                                 : "Content-Length: " + QByteArray::number(fault.size) + "\r\n");
        if (fault.gzip)
            head.replace("\r\n\r\n", "\r\nContent-Encoding: gzip\r\n\r\n");
        // Not kept here: the writer is a child of the socket and goes away with it.
        new BulkWriter(socket, head, fault.size, fault.gzip);
        return;
    }
    // Kinds with no case below send the normal reply unchanged, possibly late or cut short.
    Reply sent = reply;
    switch (fault.kind) {
    case Fault::Kind::ServerErrorJson:
        sent = failure("code", 500, QStringLiteral("Hệ thống đang bận, vui lòng thử lại sau"), 500);
        break;
    case Fault::Kind::ServerErrorText:
        sent = {500, "text/plain; charset=utf-8", "Internal Server Error", {}};
        break;
    case Fault::Kind::NotJson:
        sent = {200, "text/html; charset=utf-8",
                "<html><body><h1>502 Bad Gateway</h1></body></html>", {}};
        break;
    case Fault::Kind::MalformedUtf8:
        // 0xC3 must be followed by a continuation byte; "(" is not one.
        sent.status = 200;
        sent.body = QByteArray("{\"code\":143,\"message\":\"Th\xC3(nh c\xC3\xB4ng\",\"data\":[]}");
        break;
    case Fault::Kind::ErrorCode:
        sent = jsonReply({{"code", fault.code}, {"message", text(fault.message)}});
        break;
    case Fault::Kind::Raw:
        sent = {fault.status, fault.contentType, fault.body, {}};
        break;
    case Fault::Kind::Redirect:
        sent = failure("code", fault.status, QStringLiteral("Moved"), fault.status);
        sent.location = fault.location;
        break;
    default:
        break;
    }

    // The lambda captures copies and a QPointer, so a delayed call reads nothing from the fault
    // and skips a socket deleted in the meantime.
    const Fault::Kind kind = fault.kind;
    const QPointer<QTcpSocket> guarded(socket);
    const auto act = [guarded, sent, kind] {
        if (!guarded)
            return;
        // CloseConnection passes 0, as releaseConnections does for a reply broken off after the
        // head; every other kind passes -1.
        writeReply(guarded, sent, kind == Fault::Kind::CloseConnection ? 0 : -1);
    };
    if (fault.delay.count() > 0)
        QTimer::singleShot(fault.delay, q, act);
    else
        act();
}

Reply StandInService::Private::editedOrders(Reply reply, const Fault &fault)
{
    Json answer = Json::parse(reply.body.toStdString(), nullptr, false);
    // A body that does not parse as a JSON object is returned untouched.
    if (!answer.is_object())
        return reply;
    const std::string field = fault.field.toStdString();
    // An empty fieldValue means the field is erased; otherwise fieldValue is JSON text for the
    // value to store.
    const Json value = fault.fieldValue.isEmpty()
                           ? Json()
                           : Json::parse(fault.fieldValue.toStdString(), nullptr, false);
    // Every array at the top level of the answer is treated as a list of orders, whatever its key.
    for (auto &[key, list] : answer.items()) {
        if (!list.is_array())
            continue;
        for (Json &order : list) {
            if (!order.is_object())
                continue;
            QString id;
            // Both keys are tried, so an order_id overrides an engagement_id. A numeric id is
            // compared as its JSON text, e.g. 412000001.
            for (const char *idKey : {"engagement_id", "order_id"}) {
                const auto found = order.find(idKey);
                if (found != order.end() && (found->is_string() || found->is_number()))
                    id = found->is_string() ? QString::fromStdString(found->get<std::string>())
                                            : QString::fromStdString(found->dump());
            }
            if (!fault.orderIds.contains(id))
                continue;
            if (fault.fieldValue.isEmpty())
                order.erase(field);
            else
                order[field] = value;
        }
    }
    // The answer is serialised again even when no order matched, so key order and number spelling
    // may differ from the incoming body.
    reply.body = QByteArray::fromStdString(answer.dump());
    return reply;
}

void StandInService::Private::releaseConnections()
{
    // Broken off after the head, as a client would otherwise send the call again.
    const Reply unavailable = failure("code", 503, QStringLiteral("Dịch vụ tạm ngưng"), 503);
    // Held sockets deleted meanwhile are null and are skipped.
    for (const QPointer<QTcpSocket> &socket : std::as_const(heldConnections)) {
        if (socket)
            writeReply(socket, unavailable, 0);
    }
    heldConnections.clear();
    // Trickles still running are broken off. Both lists are then emptied, so a later release does
    // nothing more to these connections.
    for (const QPointer<TrickleWriter> &trickle : std::as_const(trickles)) {
        if (trickle)
            trickle->breakOff();
    }
    trickles.clear();
}
