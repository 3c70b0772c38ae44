#include "stand_in_service_p.h"

#include <QHostAddress>
#include <QSet>

#include <stdexcept>

// Reads this->options, not the moved-from parameter; this works because options is declared before
// generator and is already initialized. The generator is given the user ids of both fixed
// accounts.
StandInService::Private::Private(StandInService *q, StandInOptions options)
    : q(q), options(std::move(options)),
      generator(this->options.seed, this->options.orders, this->options.today,
                {demoAccount().userId, directAccount().userId}, config().names)
{
}

void StandInService::Private::handle(const QHttpServerRequest &request, QTcpSocket *socket)
{
    const QString path = request.url().path();
    // Control calls are neither recorded nor open to faults, so they never show up in requests().
    if (isControlPath(path)) {
        writeReply(socket, control(request, path));
        return;
    }

    ReceivedRequest received;
    received.method = methodName(request.method());
    received.path = path;
    received.body = request.body();
    // Only POST bodies are decoded into form pairs; for other methods form stays empty and value()
    // returns null.
    if (request.method() == QHttpServerRequest::Method::Post)
        received.form = parseForm(received.body);
    requests.append(received);

    Fault fault;
    // The first queued fault of the path applies, and its remaining count drops by one per call;
    // at zero it is removed and the next one queued takes over. Example: injectFault(p, f, 2) then
    // injectFault(p, g) gives f, f, g, then normal answers.
    auto pending = faults.find(path);
    if (pending != faults.end() && !pending->isEmpty()) {
        fault = pending->first().fault;
        if (--pending->first().remaining <= 0)
            pending->removeFirst();
    }
    Reply reply;
    // Kinds that still need the normal answer build it here; the rest leave reply
    // default-constructed, and deliver makes the fault's own answer.
    switch (fault.kind) {
    case Fault::Kind::None:
    case Fault::Kind::CloseConnection:
    case Fault::Kind::Trickle:
        reply = answer(received);
        break;
    case Fault::Kind::ShiftHistory:
        // ShiftHistory keeps its count of new orders in code.
        reply = answer(received, fault.code);
        break;
    case Fault::Kind::EditOrders:
        reply = editedOrders(answer(received), fault);
        break;
    case Fault::Kind::History:
        // historyOverride is set only while this one answer is built and is reset right after, so
        // later calls see the generated history again.
        historyOverride = Json::parse(fault.body.toStdString(), nullptr, false);
        reply = answer(received);
        historyOverride.reset();
        break;
    default:
        break; // the fault's own answer, or none
    }
    // Emitted after the request is recorded and before anything is sent.
    Q_EMIT q->requestReceived(path);
    deliver(socket, reply, fault);
}

// A leading slash marks a full server path, kept as is; anything else is taken as relative to
// basePath. Example: "trips" becomes basePath + "trips".
QString StandInService::Private::servicePath(const QString &path) const
{
    return path.startsWith(u'/') ? path : config().basePath + path;
}

QString StandInService::ReceivedRequest::value(const QString &key) const
{
    // Linear scan in wire order, so the first of duplicate keys wins; an absent key gives a null
    // QString, which callers tell apart from an empty value with isNull.
    for (const auto &[k, v] : form) {
        if (k == key)
            return v;
    }
    return {};
}

StandInService::Fault StandInService::Fault::latency(std::chrono::milliseconds delay)
{
    Fault fault;
    fault.delay = delay;
    return fault;
}

StandInService::Fault StandInService::Fault::ofKind(Kind kind)
{
    Fault fault;
    fault.kind = kind;
    return fault;
}

StandInService::Fault StandInService::Fault::serverError(bool withJson)
{
    return ofKind(withJson ? Kind::ServerErrorJson : Kind::ServerErrorText);
}

StandInService::Fault StandInService::Fault::notJson()
{
    return ofKind(Kind::NotJson);
}

StandInService::Fault StandInService::Fault::malformedUtf8()
{
    return ofKind(Kind::MalformedUtf8);
}

StandInService::Fault StandInService::Fault::noAnswer()
{
    return ofKind(Kind::NoAnswer);
}

StandInService::Fault StandInService::Fault::closeConnection()
{
    return ofKind(Kind::CloseConnection);
}

StandInService::Fault StandInService::Fault::errorCode(int code, const QString &message)
{
    Fault fault = ofKind(Kind::ErrorCode);
    fault.code = code;
    fault.message = message;
    return fault;
}

StandInService::Fault StandInService::Fault::raw(int status, const QByteArray &body,
                                                 const QByteArray &contentType)
{
    Fault fault = ofKind(Kind::Raw);
    fault.status = status;
    fault.body = body;
    fault.contentType = contentType;
    return fault;
}

StandInService::Fault StandInService::Fault::trickle(std::chrono::milliseconds interval)
{
    Fault fault = ofKind(Kind::Trickle);
    fault.delay = interval;
    return fault;
}

StandInService::Fault StandInService::Fault::redirect(int status, const QByteArray &location)
{
    Fault fault = ofKind(Kind::Redirect);
    fault.status = status;
    fault.location = location;
    return fault;
}

StandInService::Fault StandInService::Fault::history(const QByteArray &ordersJson)
{
    Fault fault = ofKind(Kind::History);
    fault.body = ordersJson;
    return fault;
}

StandInService::Fault StandInService::Fault::editOrders(const QStringList &orderIds,
                                                        const QString &field,
                                                        const QByteArray &fieldValue)
{
    Fault fault = ofKind(Kind::EditOrders);
    fault.orderIds = orderIds;
    fault.field = field;
    fault.fieldValue = fieldValue;
    return fault;
}

StandInService::Fault StandInService::Fault::oversized(qint64 size, bool unannounced)
{
    Fault fault = ofKind(Kind::Oversized);
    fault.size = size;
    fault.unannounced = unannounced;
    return fault;
}

StandInService::Fault StandInService::Fault::gzipBomb(qint64 decodedSize)
{
    // A gzip bomb is always sent without Content-Length.
    Fault fault = oversized(decodedSize, true);
    fault.gzip = true;
    return fault;
}

StandInService::Fault StandInService::Fault::shiftHistory(int newOrders)
{
    Fault fault = ofKind(Kind::ShiftHistory);
    // The count of new orders reuses the code field, which handle passes to answer.
    fault.code = newOrders;
    return fault;
}

StandInService::StandInService(StandInOptions options, QObject *parent)
    : QObject(parent), _d(std::make_unique<Private>(this, std::move(options)))
{
}

StandInService::~StandInService()
{
    // Before the state its handler works on goes. Its connections go with it, and what a fault
    // still trickles on them.
    delete _d->server;
}

StandInAccount StandInService::demoAccount()
{
    return {QStringLiteral("0901234567"),    QStringLiteral("123456"),
            QStringLiteral("246810"),        QStringLiteral("10001"),
            QStringLiteral("Nguyễn Văn An"), QStringLiteral("tv_demo_7f3c9a2e51d84b06")};
}

StandInAccount StandInService::directAccount()
{
    return {QStringLiteral("0912345678"),
            QStringLiteral("654321"),
            QString(),
            QStringLiteral("10002"),
            QStringLiteral("Trần Thị Bình"),
            QStringLiteral("tv_direct_5b8d1e7a20c64f93")};
}

QList<StandInAccount> StandInService::accounts()
{
    return {demoAccount(), directAccount()};
}

StandInService::Period StandInService::billingPeriod(const QDate &today, int monthsBack)
{
    return billingPeriodOf(today, monthsBack);
}

quint16 StandInService::listen(quint16 port)
{
    // One server per instance: a second listen throws even if the port differs.
    if (_d->server)
        throw std::runtime_error("the stand-in service is already listening");
    auto *server =
        new StandInHttpServer([d = _d.get()](const QHttpServerRequest &request,
                                             QTcpSocket *socket) { d->handle(request, socket); },
                              this);
    const quint16 bound = server->listen(QHostAddress::LocalHost, port);
    // On failure the server is deleted and _d->server stays null, so listen can be called again.
    if (bound == 0) {
        delete server;
        throw std::runtime_error(
            QStringLiteral("cannot listen on 127.0.0.1:%1").arg(port).toStdString());
    }
    _d->server = server;
    _d->port = bound;
    return bound;
}

quint16 StandInService::port() const
{
    return _d->port;
}

QUrl StandInService::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(_d->port));
}

const StandInOptions &StandInService::options() const
{
    return _d->options;
}

QList<StandInService::ReceivedRequest> StandInService::requests() const
{
    return _d->requests;
}

QList<StandInService::ReceivedRequest> StandInService::requests(const QString &path) const
{
    // The path is normalized the same way injectFault does, so recorded paths compare exactly.
    const QString wanted = _d->servicePath(path);
    QList<ReceivedRequest> matching;
    for (const ReceivedRequest &request : _d->requests) {
        if (request.path == wanted)
            matching.append(request);
    }
    return matching;
}

int StandInService::detailCalls() const
{
    const ServiceConfig &paths = config();
    int calls = 0;
    for (const ReceivedRequest &request : _d->requests) {
        // A parcel history call counts only when it carries an order_id field; since value() is
        // null only when absent, an empty order_id still counts.
        if (request.path == paths.tripDetail || request.path == paths.foodDetail ||
            (request.path == paths.parcelHistory &&
             !request.value(QStringLiteral("order_id")).isNull()))
            ++calls;
    }
    return calls;
}

void StandInService::clearRequests()
{
    _d->requests.clear();
}

void StandInService::injectFault(const QString &path, const Fault &fault, int count)
{
    // A count of zero or less queues nothing.
    if (count > 0)
        _d->faults[_d->servicePath(path)].append({fault, count});
}

void StandInService::clearFaults()
{
    _d->faults.clear();
}

void StandInService::setIgnoreOffset(bool ignore)
{
    _d->ignoreOffset = ignore;
}

bool StandInService::ignoreOffset() const
{
    return _d->ignoreOffset;
}

void StandInService::revokeToken(const QString &token)
{
    _d->revokedTokens.insert(token);
}

void StandInService::reset()
{
    _d->requests.clear();
    _d->faults.clear();
    _d->ignoreOffset = false;
    _d->issuedTokens.clear();
    _d->revokedTokens.clear();
    // Added orders are dropped and held connections ended, so the next call sees the generated
    // data again.
    _d->generator.dropAddedOrders();
    _d->releaseConnections();
}

namespace {

// The reason a correct client gives for not counting an order of this kind.
QString exclusionCodeOf(OrderKind kind)
{
    // Any kind not named here, counted kinds included, maps to "paid_personally"; expected calls
    // this only for uncounted kinds.
    switch (kind) {
    case OrderKind::TripDebt:
        return QStringLiteral("unpaid_remainder");
    case OrderKind::TripZeroAmount:
        return QStringLiteral("no_amount");
    case OrderKind::ParcelCorporateUnpaid:
        return QStringLiteral("not_paid");
    case OrderKind::FoodCancelled:
    case OrderKind::FoodFailed:
        return QStringLiteral("not_completed");
    case OrderKind::FoodGroupWithoutUser:
        return QStringLiteral("group_order_of_another_member");
    case OrderKind::FoodGiftByOther:
        return QStringLiteral("gift");
    default:
        return QStringLiteral("paid_personally");
    }
}

} // namespace

StandInService::Expected StandInService::expected(QChar service, const QDateTime &periodStart,
                                                  const QDateTime &periodEnd,
                                                  const QString &userId) const
{
    Expected expected;
    const GeneratedHistory *history = _d->generator.history(userId, service);
    // An unknown user or service gives an all-zero result.
    if (!history)
        return expected;
    const qint64 start = periodStart.toMSecsSinceEpoch();
    const qint64 end = periodEnd.toMSecsSinceEpoch();
    for (const GeneratedOrder &order : history->orders) {
        // Both bounds are strict: an order created exactly at periodStart or periodEnd is outside.
        if (isCountedKind(order.kind) && order.createdMs > start && order.createdMs < end) {
            ++expected.count;
            expected.total += order.amount;
            expected.ids.append(order.id);
        }
    }
    // Second pass over listing positions, where an order can appear more than once. listed counts
    // every listing inside the period, orders counts each order once. Example: X listed twice in
    // the period gives listed 2, orders 1, and X at most once in excluded.
    QSet<QString> seen;
    for (const int entry : history->entries) {
        const GeneratedOrder &order = history->orders.at(entry);
        const bool repeated = seen.contains(order.id);
        // The order is marked seen before the range check, but a repeat has the same creation time
        // and so falls on the same side of the bounds.
        seen.insert(order.id);
        if (order.createdMs <= start || order.createdMs >= end)
            continue;
        ++expected.listed;
        if (repeated)
            continue;
        ++expected.orders;
        if (!isCountedKind(order.kind))
            expected.excluded.append({order.id, exclusionCodeOf(order.kind)});
    }
    return expected;
}
