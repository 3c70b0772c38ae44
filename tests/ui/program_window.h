#pragma once

#include "app_root.h"
#include "daily_check.h"
#include "memory_preferences_store.h"
#include "memory_result_store.h"
#include "recording_share_facility.h"
#include "recording_url_opener.h"
#include "stand_in_service.h"
#include "user_timer.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QList>
#include <QQmlApplicationEngine>
#include <QRegularExpression>
#include <QStringList>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

class HomePageModel;
class QAccessibleInterface;
class QQuickItem;
class QQuickWindow;

// Calls that wait while `holding` until release() lets them all on, in the order they came.
struct HeldCalls {
    // What a call awaits; it only points here, as the compiler may copy it.
    struct Pass {
        HeldCalls *calls;
        bool await_ready() const noexcept { return !calls->holding; }
        void await_suspend(std::coroutine_handle<> call) { calls->_waiting.append(call); }
        void await_resume() const noexcept {}
    };

    Pass pass() { return Pass{this}; }
    void release()
    {
        holding = false;
        const QList<std::coroutine_handle<>> waiting = std::exchange(_waiting, {});
        for (std::coroutine_handle<> call : waiting)
            call.resume();
    }

    bool holding = false;
    QList<std::coroutine_handle<>> _waiting;
};

// The daily job kept in memory: the session answers `answers`, and installing fails with
// `refusal` when there is one.
struct MemoryUserTimer : UserTimer {
    QCoro::Task<bool> available() override
    {
        co_await held.pass();
        co_return answers;
    }
    std::optional<int> installedHour() override { return hour; }
    // A job installed before the test is this program's.
    std::optional<QStringList> installedCommand() override
    {
        if (!hour)
            return std::nullopt;
        return command ? command : DailyCheck::command(QCoreApplication::applicationFilePath());
    }
    QCoro::Task<std::optional<QString>> install(int at, QStringList installing) override
    {
        co_await held.pass();
        if (refusal)
            co_return refusal;
        hour = at;
        command = std::move(installing);
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> remove() override
    {
        co_await held.pass();
        hour.reset();
        command.reset();
        co_return std::nullopt;
    }

    std::optional<int> hour;
    std::optional<QStringList> command;
    bool answers = true;
    std::optional<QString> refusal;
    HeldCalls held;
};

// The program's window as `main` makes it, over in-memory stores, talking to the stand-in. Items
// are found by object name, in the visual tree too: an open popup's content hangs under the
// window's overlay, not under the popup object.
//
// A warning from QML or Qt Quick printed while it lives fails the test, when the window is closed
// at its end if no test step asked before.
struct ProgramWindow {
    // `record`: a session record stored before the program starts, with the token of `tokenOf`
    // in the keychain when given; `results`: where runs are kept between starts (none keeps
    // none), shared by windows that stand for one program started again; `timer`: the daily
    // job's, for a test that holds its calls (an empty one that answers at once when none).
    explicit ProgramWindow(const StandInService &standIn, const QString &record = {},
                           const StandInAccount &tokenOf = {},
                           std::shared_ptr<MemoryResultStore> results = {},
                           std::shared_ptr<MemoryUserTimer> timer = {});
    // The program on its real preferences file in the application-data folder, as a user's
    // start finds it (with QStandardPaths' test mode on, under the test's home): `store` and
    // storedRecord() are then of no use.
    struct OnPreferencesFile {};
    ProgramWindow(const StandInService &standIn, OnPreferencesFile);
    ~ProgramWindow();
    ProgramWindow(const ProgramWindow &) = delete;
    ProgramWindow &operator=(const ProgramWindow &) = delete;

    // The window is on screen.
    bool shown() const;
    // The window is on screen and has the keyboard, as a desktop gives it: shortcuts need it.
    bool active() const;

    // A visible object first: a closed dialog may linger until its deferred deletion.
    QObject *find(const QString &name) const;
    QQuickItem *item(const QString &name) const;
    bool isShown(const QString &name) const;
    // A popup on screen; one that is still fading out counts, as it still takes the clicks.
    bool isOpen(const QString &name) const;
    QString text(const QString &name) const;

    // A click in the middle of the visible item.
    void click(const QString &name) const;
    // Types into a field of a LabeledField (or into a bare field), one key at a time.
    void type(const QString &name, const QString &text) const;

    // Types into whatever has the keyboard, one key at a time (plain ASCII).
    void typeKeys(const QString &text) const;
    // What a screen reader sees of the item: of a LabeledField, of its field.
    QAccessibleInterface *accessible(const QString &name) const;
    // A screen reader's action (QAccessibleActionInterface's names) on the item, which must
    // offer it.
    void act(const QString &name, const QString &action) const;
    // The item, or the field of a LabeledField, has the keyboard.
    bool hasKeyboard(const QString &name) const;
    // Presses Tab until the item has the keyboard; false after `most` presses.
    bool tabTo(const QString &name, int most = 60) const;

    // The home screen's model; after log-out, once the old screen is gone, the new one's.
    HomePageModel *model() const;
    QJsonObject storedRecord() const;
    // Fails the test with every QML warning printed so far, which it then forgets.
    void expectNoQmlWarnings() const;
    // A warning the test provokes on purpose; it is still printed.
    void allowWarning(const QRegularExpression &pattern);

    std::shared_ptr<MemoryPreferencesStore> store;
    std::shared_ptr<RecordingUrlOpener> opener;
    std::shared_ptr<RecordingShareFacility> share;
    std::shared_ptr<MemoryUserTimer> timer;
    std::shared_ptr<MemoryResultStore> results;
    AppRoot root;
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;
    // The QML warnings printed, for the test to see.
    mutable QStringList warnings;
    QList<QRegularExpression> allowed;

private:
    // Starts the program and loads its window, with every warning heard.
    void open();
};
