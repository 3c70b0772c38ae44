#pragma once

#include "excluded_order.h"
#include "order_record.h"

struct RunResult;

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The counted orders of a run as a spreadsheet reads them, for expense claims: one row per
// order, the window's export and the command line's output built alike.
namespace OrderCsv {

struct ServiceOrders {
    QString service; // "T", "P" or "F"
    QList<OrderRecord> orders;
    // What its scan saw and did not count, with the reasons.
    QList<ExcludedOrder> excluded;
};

// The services of the run in run order, each with the orders its scan counted in that run; a
// service the run did not count (failed, stopped, not reached) has none. The orders it did not
// count come along.
QList<ServiceOrders> countedOrders(const RunResult &run);

// `withReasons` adds the column "reason": empty for a counted order, the reason's code for one
// not counted.
QStringList header(bool withReasons = false);
// Date-times are local and carry their offset from UTC; amounts are whole numbers without grouping.
// `withExcluded`: each service's orders not counted follow its counted ones, with their reasons.
QList<QStringList> rows(const QList<ServiceOrders> &services, bool withExcluded = false);
QByteArray document(const QList<ServiceOrders> &services, bool withExcluded = false);
// ISO 8601 in local time with its offset from UTC ("2026-12-01T08:30:00+07:00"), a value
// given in UTC too; empty when invalid.
QString dateTime(const QDateTime &value);
// Whole đồng without grouping; a fraction to two places.
QString amount(double value);

} // namespace OrderCsv
