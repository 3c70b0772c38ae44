#include "app_context.h"
#include "app_root.h"
#include "app_shell.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <optional>

Q_IMPORT_QML_PLUGIN(TallyvanePlugin)

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    AppShell::configure();

    std::optional<AppRoot> root;
    try {
        root.emplace();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "Tallyvane cannot start: %s\n", error.what());
        return 1;
    }
    if (const auto failure = AppShell::waitForPreparation(root->start())) {
        std::fprintf(stderr, "Tallyvane cannot start: %s\n", qUtf8Printable(*failure));
        return 1;
    }

    QQmlApplicationEngine engine;
    engine.setInitialProperties({{QStringLiteral("app"), QVariant::fromValue(&root->context())}});
    engine.load(AppShell::mainUrl());
    if (engine.rootObjects().isEmpty())
        return 1;
    return app.exec();
}
