#include "order_csv.h"

#include "check_context.h"
#include "csv_text.h"
#include "run_result.h"

#include <QLocale>

#include <cmath>

namespace OrderCsv {

QList<ServiceOrders> countedOrders(const RunResult &run)
{
    QList<ServiceOrders> result;
    for (const ServiceOutcome &outcome : run.services)
        result.append({outcome.service, outcome.orders, outcome.excluded});
    return result;
}

QStringList header(bool withReasons)
{
    QStringList columns{QStringLiteral("service"), QStringLiteral("created"),
                        QStringLiteral("order_id"), QStringLiteral("from"),
                        QStringLiteral("to"),      QStringLiteral("restaurant"),
                        QStringLiteral("dishes"),  QStringLiteral("amount")};
    if (withReasons)
        columns.append(QStringLiteral("reason"));
    return columns;
}

QString dateTime(const QDateTime &value)
{
    if (!value.isValid())
        return QString();
    // Every value in the user's local time with its offset, a UTC one too, so that one column
    // never mixes zones and a reader needs no time zone.
    const QDateTime local = value.toLocalTime();
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

QString amount(double value)
{
    // Whole amounts (all of them, as the service charges) as the digits they are; past 2^53
    // (no order's amount, only a sum could be) the shortest form that reads back the same.
    if (value == std::floor(value) && std::fabs(value) < OrderRecord::exactAmountLimit)
        return QString::number(qint64(value));
    if (!std::isfinite(value) || std::fabs(value) >= OrderRecord::exactAmountLimit)
        return QString::number(value, 'g', QLocale::FloatingPointShortest);
    return QString::number(value, 'f', 2);
}

namespace {

QStringList row(const QString &service, const OrderRecord &order)
{
    return {service, dateTime(order.createdDateValue()), order.engagementId,
            order.from, order.to, order.restaurantName.value_or(QString()),
            order.numItem ? QString::number(*order.numItem) : QString(),
            amount(order.total)};
}

} // namespace

QList<QStringList> rows(const QList<ServiceOrders> &services, bool withExcluded)
{
    QList<QStringList> result;
    for (const ServiceOrders &service : services) {
        for (const OrderRecord &order : service.orders) {
            result.append(row(service.service, order));
            if (withExcluded)
                result.last().append(QString());
        }
        if (!withExcluded)
            continue;
        for (const ExcludedOrder &excluded : service.excluded)
            result.append(row(service.service, excluded.record)
                          << exclusionCode(excluded.reason));
    }
    return result;
}

QByteArray document(const QList<ServiceOrders> &services, bool withExcluded)
{
    return CsvText::document(header(withExcluded), rows(services, withExcluded));
}

} // namespace OrderCsv
