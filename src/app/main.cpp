#include "app_context.h"
#include "app_root.h"
#include "app_shell.h"
#include "command_line_check.h"
#include "credential_store.h"
#include "single_instance.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QWindow>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <optional>

Q_IMPORT_QML_PLUGIN(TallyvanePlugin)

int main(int argc, char *argv[])
{
    // The command line needs no display and runs beside an open window: no GUI platform, no
    // single-instance lock.
    if (CommandLineCheck::isFor(argc, argv)) {
        QCoreApplication app(argc, argv);
        return CommandLineCheck::run(QCoreApplication::arguments());
    }

    QGuiApplication app(argc, argv);
    AppShell::configure();

    // Before the store: a second copy would hold its lock against the first.
    SingleInstance instance;
    switch (instance.tryToBeTheOnlyOne()) {
    case SingleInstance::Outcome::Only:
        break;
    case SingleInstance::Outcome::OtherRaised:
        std::fprintf(stderr, "Tallyvane is already running; its window was brought forward.\n");
        return 0;
    case SingleInstance::Outcome::OtherSilent:
        std::fprintf(stderr, "Tallyvane is already running but does not answer; close it or end "
                             "its process, then start Tallyvane again.\n");
        return 1;
    }

    std::optional<AppRoot> root;
    try {
        root.emplace();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "Tallyvane cannot start: %s\n", error.what());
        return 1;
    }
    if (const auto failure = AppShell::runToEnd(root->start())) {
        std::fprintf(stderr, "Tallyvane cannot start: %s\n", qUtf8Printable(*failure));
        return 1;
    }

    QQmlApplicationEngine engine;
    engine.setInitialProperties({{QStringLiteral("app"), QVariant::fromValue(&root->context())}});
    engine.load(AppShell::mainUrl());
    if (engine.rootObjects().isEmpty())
        return 1;
    if (auto *window = qobject_cast<QWindow *>(engine.rootObjects().constFirst()))
        instance.raiseOnRequest(*window);
    const int exitCode = app.exec();
    // A sign-in or sign-out just before quitting must reach the keychain.
    AppShell::runToEnd(root->credentials().flush());
    return exitCode;
}
