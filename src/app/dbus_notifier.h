#pragma once

#include "notifier.h"

#include <QObject>
#include <QSet>

#include <functional>
#include <optional>

class QEventLoop;

// Notifications through the desktop's notification service on the session bus, with the
// program's icon and, where the service offers actions, a click that opens the window.
class DbusNotifier : public QObject, public Notifier {
    Q_OBJECT

public:
    // `openWindow` runs when a notification is clicked; by default it starts this program without
    // arguments, which opens the window or brings the open one forward.
    explicit DbusNotifier(std::function<void()> openWindow = {});
    ~DbusNotifier() override;

    bool notify(const QString &title, const QString &body) override;
    void awaitAnswers(std::chrono::milliseconds limit) override;

    // The name of the program's icon and desktop entry, as installed.
    static constexpr const char *appId = "org.tallyvane.Tallyvane";

private slots:
    void _actionInvoked(uint id, const QString &action);
    void _closed(uint id, uint reason);

private:
    bool _offersActions();

    std::function<void()> _openWindow;
    std::optional<bool> _actions;
    // Notifications sent with an action and not yet closed.
    QSet<uint> _open;
    QEventLoop *_waiting = nullptr;
};
