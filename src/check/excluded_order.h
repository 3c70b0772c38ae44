#pragma once

#include "order_record.h"

#include <QString>

// Why a scan did not count an order it saw, as the scan decided it.
enum class ExclusionReason {
    PaidPersonally,     // paid otherwise than by the corporate account
    NotCompleted,       // cancelled, or not delivered
    OutsidePeriod,      // created outside the billing period (listed only near its edges)
    OthersGroupOrder,   // a group order the user is no member of
    Gift,               // a gift someone else ordered
    Repeated,           // listed again on a later page: taken once already
    PaymentCheckFailed, // the payment check gave no answer; the scan fails by name as well
    UnpaidRemainder,    // a trip with a remainder still to pay
    NoAmount,           // a trip of 0đ
    NotPaid,            // a parcel order not paid yet
};

// Every reason, in the order of the enum: tables loop over it.
inline constexpr ExclusionReason exclusionReasons[] = {
    ExclusionReason::PaidPersonally,   ExclusionReason::NotCompleted,
    ExclusionReason::OutsidePeriod,    ExclusionReason::OthersGroupOrder,
    ExclusionReason::Gift,             ExclusionReason::Repeated,
    ExclusionReason::PaymentCheckFailed, ExclusionReason::UnpaidRemainder,
    ExclusionReason::NoAmount,         ExclusionReason::NotPaid,
};

// The reason's stable code in files and on the command line ("paid_personally").
QString exclusionCode(ExclusionReason reason);

// An order a scan saw and did not count, with the reason.
struct ExcludedOrder {
    OrderRecord record;
    ExclusionReason reason;
};
