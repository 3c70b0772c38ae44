#pragma once

// The types of the layers below the screens, made known to QML as types of this module.

#include "check_context.h"
#include "current_config.h"
#include "generic_history_model.h"
#include "main_bloc.h"
#include "service_bloc.h"

#include <QtQml/qqml.h>

struct CheckContextForeign {
    Q_GADGET
    QML_FOREIGN(CheckContext)
    QML_NAMED_ELEMENT(CheckContext)
    QML_UNCREATABLE("Made by the application")
};

struct MainBlocForeign {
    Q_GADGET
    QML_FOREIGN(MainBloc)
    QML_NAMED_ELEMENT(MainBloc)
};

struct ServiceBlocForeign {
    Q_GADGET
    QML_FOREIGN(ServiceBloc)
    QML_NAMED_ELEMENT(ServiceBloc)
};

struct CurrentConfigForeign {
    Q_GADGET
    QML_FOREIGN(CurrentConfig)
    QML_NAMED_ELEMENT(CurrentConfig)
    QML_UNCREATABLE("Made by the application")
};

struct ServiceSummaryForeign {
    Q_GADGET
    QML_FOREIGN(ServiceSummary)
    QML_VALUE_TYPE(serviceSummary)
};

struct GenericHistoryModelForeign {
    Q_GADGET
    QML_FOREIGN(GenericHistoryModel)
    QML_VALUE_TYPE(historyRecord)
};
