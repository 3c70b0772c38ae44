#pragma once

#include "user_timer.h"

#include <functional>
#include <memory>

// A systemd user timer and its service unit under $XDG_CONFIG_HOME/systemd/user, enabled and
// started through `systemctl --user`.
class SystemdUserTimer : public UserTimer {
public:
    // Runs a program with its arguments and gives its exit status (-1 when it cannot start, or
    // when it has not ended after 30 s).
    using Runner = std::function<QCoro::Task<int>(QString program, QStringList arguments)>;

    static constexpr const char *unitName = "tallyvane-check";

    // An empty folder is the user's unit folder; an empty runner runs the program for real.
    explicit SystemdUserTimer(QString unitFolder = QString(), Runner runner = {});
    // A call of the real runner still waiting for its program ends at once with -1, its
    // program killed.
    ~SystemdUserTimer() override;
    SystemdUserTimer(const SystemdUserTimer &) = delete;
    SystemdUserTimer &operator=(const SystemdUserTimer &) = delete;

    QCoro::Task<bool> available() override;
    std::optional<int> installedHour() override;
    std::optional<QStringList> installedCommand() override;
    QCoro::Task<std::optional<QString>> install(int hour, QStringList command) override;
    QCoro::Task<std::optional<QString>> remove() override;

    QString serviceFile() const;
    QString timerFile() const;
    // The value of ExecStart= that runs `command` (the program, then its arguments) word for
    // word, whatever the program's path holds.
    static QString execStart(const QStringList &command);
    // The command a value of ExecStart= written by execStart() runs; nothing when it cannot be
    // read.
    static std::optional<QStringList> commandOf(const QString &execStart);
    // The units' texts, as written.
    static QByteArray serviceUnit(const QStringList &command);
    static QByteArray timerUnit(int hour);

    class PendingWaits;

private:
    QString _folder;
    std::shared_ptr<PendingWaits> _pending;
    Runner _runner;
};
