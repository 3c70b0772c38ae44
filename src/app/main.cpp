#include "app_shell.h"
#include "http_utils.h"

#include <QCoroTask>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(TallyvanePlugin)

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    AppShell::configure();

    if (const auto failure = AppShell::waitForPreparation(HttpUtils::shared().initParam())) {
        std::fprintf(stderr, "Tallyvane cannot start: %s\n", qUtf8Printable(*failure));
        return 1;
    }

    QQmlApplicationEngine engine;
    engine.load(AppShell::mainUrl());
    if (engine.rootObjects().isEmpty())
        return 1;
    return app.exec();
}
