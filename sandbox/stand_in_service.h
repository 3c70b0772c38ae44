#pragma once

#include "billing_period.h"

#include <QByteArray>
#include <QChar>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <memory>

struct StandInOptions {
    quint32 seed = 1;
    // Orders per service and account; never fewer than the generator's fixed cases.
    int orders = 120;
    // The program's own version unless told otherwise.
    QString latestVersion = QStringLiteral(TALLYVANE_STANDIN_VERSION);
    QDate today = QDate::currentDate();
};

// One of the accounts the stand-in knows. `phone` is the number as the user types it; the
// client sends it as "+84" without its first "0", and the stand-in accepts both forms.
struct StandInAccount {
    QString phone;
    QString pin;
    QString otp; // empty: the PIN login answers with a token straight away
    QString userId;
    QString userName;
    QString accessToken; // issued from the start, valid until revoked (reset makes it valid again)
};

// Stand-in of the Vexa service on 127.0.0.1. Everything runs on the thread that owns it.
class StandInService : public QObject {
    Q_OBJECT

public:
    // What the next calls of one path get instead of their normal answer. `delay` holds any
    // answer (or the fault) back for that long.
    struct Fault {
        enum class Kind {
            None,            // the normal answer, after `delay`
            ServerErrorJson, // HTTP 500 with a JSON error answer ("code" 500, "message")
            ServerErrorText, // HTTP 500 with a plain-text body
            NotJson,         // HTTP 200 with a body that is not JSON
            MalformedUtf8,   // HTTP 200 with a JSON text holding bytes that are not UTF-8
            NoAnswer,        // the connection stays open and nothing is ever sent
            // The normal answer's head, then the connection closes before the body. (Closed
            // before a whole head, QNetworkAccessManager sends the call again by itself and one
            // fault would not fail one call.)
            CloseConnection,
            ErrorCode, // HTTP 200 with {"code": code, "message": message}
            Raw,       // HTTP `status` with `body` as given, of `contentType`
            // The normal answer, one byte every `delay` (the first at once): never silent for
            // long, so a client that only gives up on silence waits for ever.
            Trickle,
            // The normal answer, after `code` new orders arrived at the newest end of the
            // caller's history of that service, so that later pages shift by as many entries.
            // They are personal orders of today: a correct client counts none of them.
            ShiftHistory,
            // HTTP `status` (a 3xx) with a Location header of `location` and a small JSON body.
            Redirect,
            // The normal answer, with `field` of each order named in `orderIds` set to the JSON
            // value `fieldValue` (removed when it is empty), wherever the order is listed.
            EditOrders,
            // The caller's history of the path's service is the JSON array `body` instead of the
            // generated one, paged as usual (offsets or page numbers, pages of ten).
            History,
            // HTTP 200 whose body is a JSON object of `size` bytes, made and sent as the
            // connection drains: gzip-encoded when `gzip` (a bomb: a small body that decodes to
            // `size` bytes), announced by Content-Length unless `unannounced` or gzip.
            Oversized,
        };
        Kind kind = Kind::None;
        std::chrono::milliseconds delay{0};
        int code = 0;
        QString message;
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json; charset=utf-8";
        QByteArray location;
        QStringList orderIds;
        QString field;
        QByteArray fieldValue;
        qint64 size = 0;
        bool gzip = false;
        bool unannounced = false;

        static Fault latency(std::chrono::milliseconds delay);
        static Fault serverError(bool withJson = true);
        static Fault notJson();
        static Fault malformedUtf8();
        static Fault noAnswer();
        static Fault closeConnection();
        static Fault errorCode(int code, const QString &message = {});
        static Fault raw(int status, const QByteArray &body,
                         const QByteArray &contentType = "application/json; charset=utf-8");
        static Fault trickle(std::chrono::milliseconds interval);
        static Fault shiftHistory(int newOrders);
        static Fault redirect(int status, const QByteArray &location);
        static Fault history(const QByteArray &ordersJson);
        static Fault editOrders(const QStringList &orderIds, const QString &field,
                                const QByteArray &fieldValue);
        static Fault oversized(qint64 size, bool unannounced = false);
        static Fault gzipBomb(qint64 decodedSize);
        static Fault ofKind(Kind kind);
    };

    struct ReceivedRequest {
        QString method;
        QString path;                            // as the server saw it: "/api/customer/login"
        QList<QPair<QString, QString>> form;     // decoded pairs of a form body, in wire order
        QByteArray body;                         // the raw body
        QString value(const QString &key) const; // first value of `key`; null when absent
    };

    // The counted orders of a period as a correct client computes them: in history order
    // (newest first), each order once, created strictly inside the period, paid by the
    // corporate account (production payment code "25").
    struct Expected {
        int count = 0;
        double total = 0.0;
        QStringList ids;
        // The orders inside the period a correct client does not count, newest first, each
        // with the reason code it gives; how many orders the period holds, and how many times
        // the history lists them (an order on both sides of a page boundary twice). A client
        // paging by offsets can meet a repeat more often than that.
        QList<QPair<QString, QString>> excluded;
        int orders = 0;
        int listed = 0;
    };

    using Period = BillingPeriod;

    explicit StandInService(StandInOptions options = {}, QObject *parent = nullptr);
    ~StandInService() override;

    static StandInAccount demoAccount();   // PIN login asks for the one-time code
    static StandInAccount directAccount(); // PIN login answers with a token
    static QList<StandInAccount> accounts();

    // The billing period holding `today` (monthsBack 0) or one before it (1), and so on.
    static Period billingPeriod(const QDate &today, int monthsBack = 0);

    // Listens on 127.0.0.1 only; 0 picks a free port. Throws std::runtime_error on failure.
    quint16 listen(quint16 port = 0);
    quint16 port() const;
    // "http://127.0.0.1:<port>/": the client's base address for this instance.
    QUrl baseUrl() const;

    const StandInOptions &options() const;

    // The order-detail calls received: trip and food details, and parcel calls that name an order.
    int detailCalls() const;

    // Every request but the control interface's own, in arrival order.
    QList<ReceivedRequest> requests() const;
    QList<ReceivedRequest> requests(const QString &path) const;
    void clearRequests();

    // `path` with or without its leading "/". The parcel history and detail share one path and
    // so share its faults; ShiftHistory fired on a call other than a history page only lets the
    // normal answer through.
    void injectFault(const QString &path, const Fault &fault, int count = 1);
    void clearFaults();
    // Every history call answers its first page, whatever the offset or page asked for.
    void setIgnoreOffset(bool ignore);
    bool ignoreOffset() const;
    void revokeToken(const QString &token);
    // Forgets requests, faults, the ignore-offset mode, issued and revoked tokens, and the orders
    // ShiftHistory added (the data is as generated again). Closes the connections a no-answer
    // or trickle fault holds as CloseConnection does (the call fails).
    void reset();

    // `userId` names whose history: the demo or the direct account's.
    Expected expected(QChar service, const QDateTime &periodStart, const QDateTime &periodEnd,
                      const QString &userId) const;

signals:
    // After a request has been recorded, before it is answered.
    void requestReceived(const QString &path);

private:
    class Private;
    std::unique_ptr<Private> _d;
};
