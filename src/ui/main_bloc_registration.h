#pragma once

#include "main_bloc.h"

#include <QtQml/qqml.h>

// MainBloc lives in the check library; this makes it a type of the Tallyvane module.
struct MainBlocRegistration {
    Q_GADGET
    QML_FOREIGN(MainBloc)
    QML_NAMED_ELEMENT(MainBloc)
};
