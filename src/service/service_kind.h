#pragma once

#include "json_fwd.h"
#include "order_record.h"

#include <QList>
#include <QString>

// What differs between the services, in one table, so that no other code asks which letter it
// holds.
struct ServiceKind {
    enum class Paging {
        Offset,     // "start_from": the number of orders collected so far, from 0
        PageNumber, // "page": 1, 2, 3, ...
    };
    // How the scan decides whether the corporate account paid an order.
    enum class Decision {
        TripDetail,   // the trip's detail call, by its payment field
        ParcelRecord, // the history record itself; no call
        FoodDetail,   // the food order's detail call: payment mode, statuses, group and gift
    };

    QString code;
    QString displayName;
    const char *historyPath; // encoded
    const char *listKey;     // the answer's list field
    OrderRecord (*read)(const Json &object);
    Paging paging;
    Decision decision;

    qint64 firstPage() const { return paging == Paging::PageNumber ? 1 : 0; }
};

// "T", "P" and "F", in that order.
const QList<ServiceKind> &serviceKinds();
// Null for a code the program does not offer.
const ServiceKind *serviceKind(const QString &code);
