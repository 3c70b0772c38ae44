#include "spending_series.h"

#include "allowance_pace.h"

#include <QTimeZone>

#include <algorithm>

namespace {

constexpr double msecsPerDay = 86400.0 * 1000.0;

} // namespace

SpendingSeries SpendingSeries::of(const QDateTime &periodStart, const QDateTime &periodEnd,
                                  const QDateTime &now, const QList<ServiceOrders> &services,
                                  double cap)
{
    SpendingSeries series;
    // The period ends at 23:59:59 of its last day; the chart runs to the next midnight.
    const QDateTime start(periodStart.date(), QTime(0, 0));
    series.periodDays = double(start.date().daysTo(periodEnd.date()) + 1);
    // Days on the period's own wall clock, read from the date and time fields: asking the time
    // zone for every order (secsTo on local times) made a few thousand orders a visible pause.
    const auto dayOf = [&](const QDateTime &at) {
        const QDateTime there =
            at.timeSpec() == start.timeSpec() ? at : at.toTimeZone(start.timeZone());
        const double day = double(start.date().daysTo(there.date())) +
                           there.time().msecsSinceStartOfDay() / msecsPerDay;
        return std::clamp(day, 0.0, series.periodDays);
    };
    series.today = dayOf(now);
    const QDate todayThere =
        (now.timeSpec() == start.timeSpec() ? now : now.toTimeZone(start.timeZone())).date();
    series.todayInPeriod = now >= start && todayThere <= periodEnd.date();
    series.cap = cap;

    // Every counted order of every service, in time order; ties keep the services' order.
    struct Step {
        double day;
        int band;
        double amount;
    };
    QList<Step> steps;
    qsizetype orders = 0;
    for (const ServiceOrders &service : services)
        orders += service.records.size();
    steps.reserve(orders);
    for (int band = 0; band < services.size(); ++band) {
        for (const OrderRecord &record : services.at(band).records) {
            if (record.createdDate)
                steps.append({dayOf(*record.createdDate), band, record.total});
        }
    }
    std::stable_sort(steps.begin(), steps.end(),
                     [](const Step &a, const Step &b) { return a.day < b.day; });

    QList<double> tops(services.size(), 0.0);
    for (const ServiceOrders &service : services)
        series.bands.append({service.service, {QPointF(0.0, 0.0)}, 0.0});
    for (const Step &step : steps) {
        series.bands[step.band].total += step.amount;
        // An order raises its own band and every band stacked on it.
        for (int band = step.band; band < tops.size(); ++band) {
            QList<QPointF> &top = series.bands[band].top;
            top.append(QPointF(step.day, tops.at(band)));
            tops[band] += step.amount;
            top.append(QPointF(step.day, tops.at(band)));
        }
    }
    // While the period runs the bands stop at today; what comes after is only projected.
    const double end = series.todayInPeriod
                           ? std::max(series.today, steps.isEmpty() ? 0.0 : steps.constLast().day)
                           : series.periodDays;
    for (int band = 0; band < tops.size(); ++band)
        series.bands[band].top.append(QPointF(end, tops.at(band)));
    const double spent = tops.isEmpty() ? 0.0 : tops.constLast();
    if (series.todayInPeriod)
        series.projected =
            AllowancePace::of(start.date(), periodEnd.date(), todayThere, spent, cap).projected;
    series.highest = std::max(cap, spent);
    return series;
}
