#pragma once

#include "dev_config.h"

#include <QObject>

#include <memory>
#include <optional>

// The session record in use, one per application: the signed-in user, the phone number last
// typed, the cap, the stored selection and the environment. Changes are made through it so that
// the screens hear of them.
class CurrentConfig : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY userChanged)
    Q_PROPERTY(QString userName READ userName NOTIFY userChanged)
    Q_PROPERTY(QString phone READ phoneText NOTIFY phoneChanged)
    Q_PROPERTY(double maxVazaZoro READ maxVazaZoro NOTIFY maxVazaZoroChanged)

public:
    explicit CurrentConfig(QObject *parent = nullptr);

    const DevConfig &value() const { return _config; }
    // The whole record at once, as the start-up restore reads it.
    void replace(DevConfig config);

    bool signedIn() const { return bool(_config.userInfo); }
    const std::shared_ptr<UserModel> &userInfo() const { return _config.userInfo; }
    // The empty text while nobody is signed in or the user has no name.
    QString userName() const;
    const std::optional<QString> &phone() const { return _config.phone; }
    QString phoneText() const { return _config.phone.value_or(QString()); }
    double maxVazaZoro() const { return _config.maxVazaZoro; }

    void setUserInfo(std::shared_ptr<UserModel> user);
    void setPhone(const std::optional<QString> &phone);
    void setMaxVazaZoro(double cap);
    void setFlavor(const std::optional<QString> &flavor);
    void setSelectedService(const std::optional<QString> &selection);

signals:
    void userChanged();
    void phoneChanged();
    void maxVazaZoroChanged();

private:
    DevConfig _config;
};
