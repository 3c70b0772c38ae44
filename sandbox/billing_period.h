#pragma once

#include <QDate>
#include <QDateTime>

struct BillingPeriod {
    QDateTime start; // the 26th, 00:00:00 local time
    QDateTime end;   // the 25th of the next month, 23:59:59 local time
};

// The billing period holding `today` (monthsBack 0), the one before it (1), and so on.
BillingPeriod billingPeriodOf(const QDate &today, int monthsBack);
