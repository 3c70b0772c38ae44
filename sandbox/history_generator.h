#pragma once

#include "billing_period.h"
#include "json.h"

#include <QChar>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// What an order is, as far as a correct client's count is concerned.
enum class OrderKind {
    TripCorporate,
    TripPersonal,
    TripDebt,       // paid by the corporate account, but with an unpaid remainder
    TripZeroAmount, // paid by the corporate account, for nothing (a cancelled trip)
    ParcelCorporate,
    ParcelCorporateUnpaid,
    ParcelPersonal,
    FoodCorporate,
    FoodPersonal,
    FoodCancelled,
    FoodFailed, // its status text holds "thành công" inside "không thành công"
    FoodGroupWithUser,
    FoodGroupWithoutUser,
    FoodGiftByUser,
    FoodGiftByOther,
};

// Orders of these kinds count when they were created strictly inside the period.
bool isCountedKind(OrderKind kind);

// The kinds of order in a service's history ('T', 'P' or 'F'); empty for another service.
QList<OrderKind> orderKindsOf(QChar service);

struct GeneratedOrder {
    QString id;
    OrderKind kind;
    QDateTime created;    // local time
    qint64 createdMs = 0; // the same instant, cheap to compare
    double amount = 0.0;
    Json record; // the element of the history list
    Json detail; // the whole answer of the detail call
};

// One account's history of one service: every order once, newest first, and the list as the
// service sends it (indices into `orders`), in which one order stands twice, on both sides of a
// page boundary.
struct GeneratedHistory {
    QList<GeneratedOrder> orders;
    QList<int> entries;
    QHash<QString, int> byId;
};

struct GeneratorNames {
    QString tripPaymentField;
    QString foodGroupFlag;
    QString foodGroupMembers;
};

// Deterministic order histories for a seed and a day. Every service of every user holds, in the
// current and in the previous billing period, at least one order of each of its kinds; orders at
// exactly the periods' start and end; and some orders older than the previous period.
class HistoryGenerator {
public:
    static constexpr int pageSize = 10;

    HistoryGenerator(quint32 seed, int ordersPerService, const QDate &today,
                     const QStringList &userIds, const GeneratorNames &names);

    // Null for an unknown user or service.
    const GeneratedHistory *history(const QString &userId, QChar service) const;

    // Puts `count` personal orders of late today at the newest end of one history, as if they
    // arrived while a client paged through it: what was at an index moves `count` further.
    // A correct client counts none of them. Nothing for an unknown user or service.
    void addNewestOrders(const QString &userId, QChar service, int count);
    // Every history as generated again.
    void dropAddedOrders();

private:
    GeneratedHistory generate(int userIndex, QChar service, int ordersPerService) const;

    quint32 _seed;
    QDate _today;
    QStringList _userIds;
    GeneratorNames _names;
    QHash<QString, GeneratedHistory> _generated; // key: user id + service code
    QHash<QString, GeneratedHistory> _histories; // as served: the generated ones and additions
};
