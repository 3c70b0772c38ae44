/*
 * Runs the program's real QML window for a test. The constructor seeds in-memory stores and a fake
 * keychain and builds the AppRoot from them; open() then starts the root and loads the QML. Items
 * are looked up by object name and driven by synthetic mouse and key events or by accessibility
 * actions. While any window lives, one shared message handler records QML warnings into each
 * window, and the destructor fails the test with those not allowed.
 */
#include "program_window.h"

#include "app_context.h"
#include "app_shell.h"
#include "config_text.h"
#include "encoded_config.h"
#include "fake_credential_store.h"
#include "home_page_model.h"
#include "session_storage.h"
#include "wait_for_task.h"

#include <QAccessible>
#include <QDebug>
#include <QJsonDocument>
#include <QMutex>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>

namespace {

// The windows alive, which hear of every warning printed meanwhile, and the message handler
// that was there before the first of them (QtTest's, which prints and ignores as told).
QMutex watchLock;
// Guarded by watchLock together with each window's warnings and allowed list, since a message
// handler may be called from any thread.
QList<ProgramWindow *> watching;
QtMessageHandler passOn = nullptr;

// Where QML, its JavaScript, Qt Quick and its controls and layouts print: the engine prints its
// warnings (binding loops, type errors) in the default category.
bool fromQml(const char *category)
{
    // A message without a category counts as the default one.
    const QLatin1String name(category ? category : "default");
    return name == QLatin1String("default") || name == QLatin1String("qml") ||
           name == QLatin1String("js") || name.startsWith(QLatin1String("qt.qml")) ||
           name.startsWith(QLatin1String("qt.quick"));
}

void hearWarning(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Each watching window keeps the message unless one of its own allowed patterns matches it.
    if ((type == QtWarningMsg || type == QtCriticalMsg) && fromQml(context.category)) {
        const QMutexLocker lock(&watchLock);
        for (ProgramWindow *window : std::as_const(watching)) {
            const auto matches = [&](const QRegularExpression &pattern) {
                return pattern.match(message).hasMatch();
            };
            if (std::none_of(window->allowed.cbegin(), window->allowed.cend(), matches))
                window->warnings.append(message);
        }
    }
    // Every message, allowed or not, goes on to the earlier handler, so it is still printed as
    // before.
    passOn(type, context, message);
}

void watch(ProgramWindow *window)
{
    const QMutexLocker lock(&watchLock);
    // Only the first window installs the handler and keeps the one it replaces; the last window to
    // go puts it back.
    if (watching.isEmpty())
        passOn = qInstallMessageHandler(hearWarning);
    watching.append(window);
}

void unwatch(ProgramWindow *window)
{
    const QMutexLocker lock(&watchLock);
    watching.removeAll(window);
    if (watching.isEmpty())
        qInstallMessageHandler(passOn);
}

std::shared_ptr<MemoryPreferencesStore> seeded(const QString &record)
{
    auto store = std::make_shared<MemoryPreferencesStore>();
    // A null record, the default, leaves the key unset; an empty but non-null one is stored as it
    // is.
    if (!record.isNull())
        store->values.insert(SessionStorage::recordKey, record);
    return store;
}

AppRoot::Pieces pieces(const StandInService &standIn, const ProgramWindow &window,
                       const StandInAccount &tokenOf)
{
    AppRoot::Pieces pieces;
    pieces.store = window.store; // none: the preferences file
    auto credentials = std::make_shared<FakeCredentialStore>();
    if (!tokenOf.userId.isEmpty())
        credentials->tokens.insert(tokenOf.userId, tokenOf.accessToken);
    pieces.credentials = std::move(credentials);
    pieces.share = window.share;
    pieces.userTimer = window.timer;
    pieces.results = window.results;
    pieces.urlOpener = window.opener;
    pieces.client.baseAddress = standIn.baseUrl().toString();
    pieces.api.updateUrl =
        standIn.baseUrl().resolved(QUrl(configText(EncodedConfig::updateUrl)).path().mid(1));
    return pieces;
}

// The field of a LabeledField, or the item itself.
QQuickItem *fieldOf(QObject *found)
{
    if (!found)
        return nullptr;
    if (auto *field = found->property("field").value<QQuickItem *>())
        return field;
    return qobject_cast<QQuickItem *>(found);
}

// Searches depth first through child items, so it reaches a popup's content, which hangs under the
// overlay in the visual tree.
QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

// root is declared after the shared pieces, so pieces() reads them from *this already built.
ProgramWindow::ProgramWindow(const StandInService &standIn, const QString &record,
                             const StandInAccount &tokenOf,
                             std::shared_ptr<MemoryResultStore> results,
                             std::shared_ptr<MemoryUserTimer> userTimer)
    : store(seeded(record)), opener(std::make_shared<RecordingUrlOpener>()),
      share(std::make_shared<RecordingShareFacility>()),
      timer(userTimer ? std::move(userTimer) : std::make_shared<MemoryUserTimer>()),
      results(std::move(results)), root(pieces(standIn, *this, tokenOf))
{
    open();
}

// store stays null here, so the pieces carry no store and storedRecord() cannot be used.
ProgramWindow::ProgramWindow(const StandInService &standIn, OnPreferencesFile)
    : opener(std::make_shared<RecordingUrlOpener>()),
      share(std::make_shared<RecordingShareFacility>()),
      timer(std::make_shared<MemoryUserTimer>()), root(pieces(standIn, *this, {}))
{
    open();
}

void ProgramWindow::open()
{
    // Watching starts before both the start and the load, so warnings from either count.
    watch(this);
    waitForTask(root.start());
    // The QML gets the root's context as its app property only after the start has been awaited.
    engine.setInitialProperties({{QStringLiteral("app"), QVariant::fromValue(&root.context())}});
    engine.load(AppShell::mainUrl());
    // Null when loading made no window; shown() then answers false.
    window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
}

ProgramWindow::~ProgramWindow()
{
    // The window goes first, as when the program quits: what its bindings print while they are
    // torn down counts too.
    delete window;
    window = nullptr;
    unwatch(this);
    if (warnings.isEmpty())
        return;
    // A test that has already failed gets the warnings printed instead, so its first failure stays
    // the one reported.
    const bool failedBefore = QTest::currentTestFailed();
    const QString all = u"QML warnings:\n"_qs + warnings.join(u'\n');
    if (failedBefore)
        qWarning().noquote() << all;
    else
        QTest::qFail(qPrintable(all), __FILE__, __LINE__);
}

bool ProgramWindow::shown() const
{
    return window && QTest::qWaitForWindowExposed(window);
}

bool ProgramWindow::active() const
{
    if (!shown())
        return false;
    window->requestActivate();
    return QTest::qWaitForWindowActive(window);
}

QObject *ProgramWindow::find(const QString &name) const
{
    // Among same-named objects a visible item wins; next comes the visual tree, which may return a
    // hidden item; last comes the first name match of any kind.
    const QList<QObject *> found = window->findChildren<QObject *>(name);
    for (QObject *object : found) {
        if (auto *item = qobject_cast<QQuickItem *>(object); item && item->isVisible())
            return object;
    }
    if (QQuickItem *item = findItem(window->contentItem(), name))
        return item;
    return found.value(0);
}

QQuickItem *ProgramWindow::item(const QString &name) const
{
    return qobject_cast<QQuickItem *>(find(name));
}

bool ProgramWindow::isShown(const QString &name) const
{
    const QQuickItem *found = item(name);
    return found && found->isVisible();
}

bool ProgramWindow::isOpen(const QString &name) const
{
    // Any object of that name whose visible property is true counts, item or popup.
    const QList<QObject *> popups = window->findChildren<QObject *>(name);
    for (const QObject *popup : popups)
        if (popup->property("visible").toBool())
            return true;
    return false;
}

QString ProgramWindow::text(const QString &name) const
{
    const QObject *found = find(name);
    return found ? found->property("text").toString() : QString();
}

void ProgramWindow::click(const QString &name) const
{
    QQuickItem *target = item(name);
    // QVERIFY2 returns from this method on failure, so nothing is clicked.
    QVERIFY2(target, qPrintable(name));
    QVERIFY2(target->isVisible(), qPrintable(name));
    // Half the item's size is its centre in its own coordinates, mapped to the scene for a click
    // on the window.
    const QPointF centre = target->mapToScene(QPointF(target->width(), target->height()) / 2);
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
}

void ProgramWindow::type(const QString &name, const QString &text) const
{
    QObject *found = find(name);
    QVERIFY2(found, qPrintable(name));
    auto *field = found->property("field").value<QQuickItem *>();
    if (!field)
        field = qobject_cast<QQuickItem *>(found);
    QVERIFY(field);
    // Focus goes to the field first so the keys land in it.
    field->forceActiveFocus();
    typeKeys(text);
}

void ProgramWindow::typeKeys(const QString &text) const
{
    // QtTest types into a window one key at a time; the texts here are plain ASCII.
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

QAccessibleInterface *ProgramWindow::accessible(const QString &name) const
{
    // For a LabeledField the inner field answers, as fieldOf picks it.
    QQuickItem *target = fieldOf(find(name));
    return target ? QAccessible::queryAccessibleInterface(target) : nullptr;
}

void ProgramWindow::act(const QString &name, const QString &action) const
{
    QAccessibleInterface *target = accessible(name);
    QVERIFY2(target, qPrintable(name));
    QAccessibleActionInterface *actions = target->actionInterface();
    QVERIFY2(actions, qPrintable(name));
    // The failure names both the item and the action it does not offer.
    QVERIFY2(actions->actionNames().contains(action), qPrintable(name + u' ' + action));
    actions->doAction(action);
}

bool ProgramWindow::hasKeyboard(const QString &name) const
{
    const QQuickItem *target = fieldOf(find(name));
    return target && target->hasActiveFocus();
}

bool ProgramWindow::tabTo(const QString &name, int most) const
{
    // Checks before each press, so an item that already has the keyboard takes no press, and stops
    // after most presses.
    for (int i = 0; i < most && !hasKeyboard(name); ++i)
        QTest::keyClick(window, Qt::Key_Tab);
    return hasKeyboard(name);
}

HomePageModel *ProgramWindow::model() const
{
    return window->findChild<HomePageModel *>();
}

QJsonObject ProgramWindow::storedRecord() const
{
    // A missing key reads as an empty string and gives an empty object; a key holding an integer
    // makes std::get throw.
    const QString text = std::get<QString>(store->values.value(SessionStorage::recordKey));
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

void ProgramWindow::expectNoQmlWarnings() const
{
    QStringList printed;
    {
        const QMutexLocker lock(&watchLock);
        // Swapped out under the lock, so the warnings are read and cleared in one step while the
        // handler may still append.
        printed.swap(warnings);
    }
    QVERIFY2(printed.isEmpty(), qPrintable(u"QML warnings:\n"_qs + printed.join(u'\n')));
}

void ProgramWindow::allowWarning(const QRegularExpression &pattern)
{
    const QMutexLocker lock(&watchLock);
    allowed.append(pattern);
}
