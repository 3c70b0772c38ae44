/*
 * Holds the one table of service descriptions, built on the first call to serviceKinds and kept
 * for the rest of the run, and looks a description up by its one-letter code. The pointers
 * serviceKind hands out point into that static list, so they stay valid for the rest of the run.
 */
#include "service_kind.h"

#include "encoded_config.h"

const QList<ServiceKind> &serviceKinds()
{
    static const QList<ServiceKind> kinds{
        {QStringLiteral("T"), QStringLiteral("Vận chuyển"), EncodedConfig::pathTripHistory, "data",
         &OrderRecord::fromTransJson, ServiceKind::Paging::Offset,
         ServiceKind::Decision::TripDetail},
        {QStringLiteral("P"), QStringLiteral("Giao hàng"), EncodedConfig::pathParcelHistory,
         "order_history", &OrderRecord::fromPADJson, ServiceKind::Paging::Offset,
         ServiceKind::Decision::ParcelRecord},
        {QStringLiteral("F"), QStringLiteral("Giao đồ ăn"), EncodedConfig::pathFoodHistory, "data",
         &OrderRecord::fromFoodJson, ServiceKind::Paging::PageNumber,
         ServiceKind::Decision::FoodDetail},
    };
    return kinds;
}

const ServiceKind *serviceKind(const QString &code)
{
    for (const ServiceKind &kind : serviceKinds()) {
        if (kind.code == code)
            return &kind;
    }
    // An unknown or empty code, e.g. "X", falls through the linear scan to null.
    return nullptr;
}
