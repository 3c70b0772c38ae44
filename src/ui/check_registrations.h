#pragma once

// The types of the layers below the screens, made known to QML as types of this module.

#include "check_context.h"
#include "check_run.h"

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

