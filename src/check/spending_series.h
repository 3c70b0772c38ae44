#pragma once

#include "order_record.h"

#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QString>

#include <optional>

// The cumulative spending of a billing period, stacked by service, for a chart: x is days since
// the period's first midnight (fractions for the hour), y is đồng.
struct SpendingSeries {
    struct Band {
        QString service;
        // The top edge of this service's band: what this service and the ones under it had spent
        // by then. Starts at x 0, rises by one step at each order of these services and ends at
        // today while the period runs (no later than its last order), else at the period's end.
        QList<QPointF> top;
        // This service's own counted amount.
        double total = 0.0;
    };

    double periodDays = 0.0;
    // Where today falls; held to the period.
    double today = 0.0;
    // Whether today lies inside the period: only then is it marked and the month-end projected.
    bool todayInPeriod = false;
    // The month-end spending at the pace so far, from the top of the stack at today; nothing
    // once the period is over or before it starts.
    std::optional<double> projected;
    double cap = 0.0;
    // The highest y to show: the stacked total or the cap, whichever is more.
    double highest = 0.0;
    // In the order given, bottom first.
    QList<Band> bands;

    struct ServiceOrders {
        QString service;
        QList<OrderRecord> records;
    };

    // Orders without a date are left out; dated ones outside the period count at its nearest end.
    static SpendingSeries of(const QDateTime &periodStart, const QDateTime &periodEnd,
                             const QDateTime &now, const QList<ServiceOrders> &services,
                             double cap);
};
