/*
 * Holds today to the period and counts inclusive days. From those it derives the daily allowance
 * left, a straight-line projection and the cap share. For example, with a 30-day period, today on
 * its 10th day, 50 spent and a cap of 100: daysLeft is 21, leftPerDay about 2.38, projected 150,
 * overshoot 50, and 50 % Normal.
 */
#include "allowance_pace.h"

#include <algorithm>
#include <cmath>

AllowancePace AllowancePace::of(const QDate &periodStart, const QDate &periodEnd,
                                const QDate &today, double spent, double cap)
{
    AllowancePace pace;
    // With start not after end, elapsedDays and daysLeft are 1 or more, so neither divisor is
    // zero.
    const QDate day = std::clamp(today, periodStart, periodEnd);
    pace.periodDays = int(periodStart.daysTo(periodEnd)) + 1;
    pace.elapsedDays = int(periodStart.daysTo(day)) + 1;
    pace.daysLeft = int(day.daysTo(periodEnd)) + 1;

    const double left = cap - spent;
    if (left > 0.0)
        pace.leftPerDay = left / pace.daysLeft;
    pace.projected = spent / pace.elapsedDays * pace.periodDays;
    if (pace.projected > cap)
        pace.projectedOvershoot = pace.projected - cap;

    // A cap of 0 leaves percentUsed empty. Any spending against it then counts as Over.
    if (cap > 0.0) {
        const double share = spent / cap;
        pace.percentUsed = int(std::floor(share * 100.0));
        pace.level = share > 1.0    ? Level::Over
                     : share >= 0.9 ? Level::Past90
                     : share >= 0.8 ? Level::Past80
                                    : Level::Normal;
    } else if (spent > 0.0) {
        pace.level = Level::Over;
    }
    return pace;
}
