#pragma once

#include <QFuture>
#include <QObject>

#include <optional>

class QDBusVariant;
class QPalette;

// Whether the desktop asks for dark colours: the freedesktop settings portal's
// org.freedesktop.appearance color-scheme first, then the colours of the platform theme.
// Announces a change the portal or the platform theme reports.
//
// The portal is asked on a worker thread from construction on: reaching the session bus may
// start one (where the session has none), and the portal may be started by the question; both
// take tens of milliseconds or more, which the window's making goes on beside.
class DesktopColourScheme : public QObject {
    Q_OBJECT

public:
    explicit DesktopColourScheme(QObject *parent = nullptr);
    ~DesktopColourScheme() override;

    // Nothing when neither says. The first call waits for the portal's answer (at most a second),
    // so the window is made in the desktop's colours from the start.
    std::optional<bool> prefersDark() const;

    // The portal's value: 1 asks for dark, 2 for light, 0 (no preference) and others say nothing.
    static std::optional<bool> fromPortal(uint value);
    // The theme's window colour; Qt's own palette, used when the desktop gives none, says nothing.
    static std::optional<bool> fromPalette(const QPalette &palette);

signals:
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void _onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    // On the worker: the portal's value, after following its changes.
    std::optional<uint> _askPortal();
    void _takeAnswer() const;

    QFuture<std::optional<uint>> _answer;
    mutable bool _answerTaken = false;
    mutable std::optional<uint> _portalValue;
};
