#pragma once

// The types of the layers below the screens, made known to QML as types of this module.

#include "check_context.h"
#include "session.h"
#include "order_record.h"
#include "check_run.h"
#include "service_scan.h"

#include <QtQml/qqml.h>

struct CheckContextForeign {
    Q_GADGET
    QML_FOREIGN(CheckContext)
    QML_NAMED_ELEMENT(CheckContext)
    QML_UNCREATABLE("Made by the application")
};

struct CheckRunForeign {
    Q_GADGET
    QML_FOREIGN(CheckRun)
    QML_NAMED_ELEMENT(CheckRun)
};

struct ServiceScanForeign {
    Q_GADGET
    QML_FOREIGN(ServiceScan)
    QML_NAMED_ELEMENT(ServiceScan)
};

struct CurrentConfigForeign {
    Q_GADGET
    QML_FOREIGN(Session)
    QML_NAMED_ELEMENT(Session)
    QML_UNCREATABLE("Made by the application")
};

struct ServiceSummaryForeign {
    Q_GADGET
    QML_FOREIGN(ServiceSummary)
    QML_VALUE_TYPE(serviceSummary)
};

struct GenericHistoryModelForeign {
    Q_GADGET
    QML_FOREIGN(OrderRecord)
    QML_VALUE_TYPE(historyRecord)
};
