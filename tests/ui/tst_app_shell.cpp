#include "app_context.h"
#include "app_root.h"
#include "app_shell.h"
#include "fake_credential_store.h"
#include "check_run.h"
#include "memory_preferences_store.h"
#include "recording_share_facility.h"

#include <QCoroTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <chrono>
#include <stdexcept>

Q_IMPORT_QML_PLUGIN(TallyvanePlugin)

namespace {

enum class Preparation { Completes, ThrowsAtOnce, ThrowsAfterWaiting };

QCoro::Task<void> preparation(Preparation kind)
{
    if (kind == Preparation::ThrowsAtOnce)
        throw std::runtime_error("store unreadable");
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    if (kind == Preparation::ThrowsAfterWaiting)
        throw std::runtime_error("descriptor unreadable");
}

} // namespace

Q_DECLARE_METATYPE(Preparation)

class TestAppShell : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { AppShell::configure(); }

    void runToEnd_data()
    {
        QTest::addColumn<Preparation>("kind");
        QTest::addColumn<QString>("failure");

        QTest::newRow("completes") << Preparation::Completes << QString();
        QTest::newRow("throws before suspending")
            << Preparation::ThrowsAtOnce << "store unreadable";
        QTest::newRow("throws after suspending")
            << Preparation::ThrowsAfterWaiting << "descriptor unreadable";
    }

    void runToEnd()
    {
        QFETCH(Preparation, kind);
        QFETCH(QString, failure);

        const std::optional<QString> outcome = AppShell::runToEnd(preparation(kind));

        QCOMPARE(outcome.has_value(), !failure.isNull());
        if (outcome)
            QCOMPARE(*outcome, failure);
    }

    void opensTheHomePageWithItsCoordinator()
    {
        AppRoot::Pieces pieces;
        pieces.store = std::make_shared<MemoryPreferencesStore>();
        pieces.credentials = std::make_shared<FakeCredentialStore>();
        pieces.share = std::make_shared<RecordingShareFacility>();
        AppRoot root(std::move(pieces));

        QQmlApplicationEngine engine;
        engine.setInitialProperties(
            {{QStringLiteral("app"), QVariant::fromValue(&root.context())}});
        QList<QQmlError> errors;
        connect(&engine, &QQmlEngine::warnings, this,
                [&errors](const QList<QQmlError> &warnings) { errors += warnings; });
        engine.load(AppShell::mainUrl());

        QCOMPARE(engine.rootObjects().size(), 1);
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->title(), QStringLiteral("Tallyvane"));

        auto *version = window->findChild<QObject *>(QStringLiteral("versionTitle"));
        QVERIFY(version);
        QVERIFY(!QCoreApplication::applicationVersion().isEmpty());
        QCOMPARE(version->property("text").toString(),
                 "v" + QCoreApplication::applicationVersion());

        auto *checkRun = window->findChild<CheckRun *>(QStringLiteral("checkRun"));
        QVERIFY(checkRun);
        QCOMPARE(checkRun->services(), (QStringList{"T", "P", "F"}));
        QCOMPARE(checkRun->context(), &root.context());

        for (const QQmlError &error : std::as_const(errors))
            qWarning().noquote() << error.toString();
        QVERIFY(errors.isEmpty());
    }
};

QTEST_MAIN(TestAppShell)
#include "tst_app_shell.moc"
