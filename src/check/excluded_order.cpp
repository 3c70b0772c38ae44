/*
 * Maps each exclusion reason to the fixed snake_case code used for it in files and on the command
 * line.
 */
#include "excluded_order.h"

QString exclusionCode(ExclusionReason reason)
{
    // Every enumerator has its own case, so a new reason needs a case added here.
    switch (reason) {
    case ExclusionReason::PaidPersonally:
        return QStringLiteral("paid_personally");
    case ExclusionReason::NotCompleted:
        return QStringLiteral("not_completed");
    case ExclusionReason::OutsidePeriod:
        return QStringLiteral("outside_period");
    case ExclusionReason::OthersGroupOrder:
        return QStringLiteral("group_order_of_another_member");
    case ExclusionReason::Gift:
        return QStringLiteral("gift");
    case ExclusionReason::Repeated:
        return QStringLiteral("repeated");
    case ExclusionReason::PaymentCheckFailed:
        return QStringLiteral("payment_check_failed");
    case ExclusionReason::UnpaidRemainder:
        return QStringLiteral("unpaid_remainder");
    case ExclusionReason::NoAmount:
        return QStringLiteral("no_amount");
    case ExclusionReason::NotPaid:
        return QStringLiteral("not_paid");
    }
    // Reached only for a value outside the enumerators, which gets a null string.
    return QString();
}
