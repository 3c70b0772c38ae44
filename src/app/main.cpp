#include "app_shell.h"

#include <QCoroTask>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(TallyvanePlugin)

namespace {

// Readies what every screen takes for granted; empty until the device-descriptor work fills it.
// Throws when it cannot.
QCoro::Task<void> prepare()
{
    co_return;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    AppShell::configure();

    if (const auto failure = AppShell::waitForPreparation(prepare())) {
        std::fprintf(stderr, "Tallyvane cannot start: %s\n", qUtf8Printable(*failure));
        return 1;
    }

    QQmlApplicationEngine engine;
    engine.load(AppShell::mainUrl());
    if (engine.rootObjects().isEmpty())
        return 1;
    return app.exec();
}
