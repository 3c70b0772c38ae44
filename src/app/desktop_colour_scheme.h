#pragma once

#include <QObject>

#include <optional>

class QDBusVariant;
class QPalette;

// Whether the desktop asks for dark colours: the freedesktop settings portal's
// org.freedesktop.appearance color-scheme first, then the colours of the platform theme.
// Announces a change the portal or the platform theme reports.
class DesktopColourScheme : public QObject {
    Q_OBJECT

public:
    explicit DesktopColourScheme(QObject *parent = nullptr);

    // Nothing when neither says.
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
    std::optional<uint> _portalValue;
};
