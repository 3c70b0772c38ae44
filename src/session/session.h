#pragma once

#include "session_record.h"

#include <QObject>

#include <memory>
#include <optional>

// The session record in use, one per application: the signed-in user, the phone number last
// typed, the cap, the stored selection and the environment. Changes are made through it so that
// the screens hear of them.
class Session : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY userChanged)
    Q_PROPERTY(QString userName READ userName NOTIFY userChanged)
    Q_PROPERTY(QString phone READ phoneText NOTIFY phoneChanged)
    Q_PROPERTY(double cap READ cap NOTIFY capChanged)

public:
    explicit Session(QObject *parent = nullptr);

    const SessionRecord &value() const { return _config; }
    // The whole record at once, as the start-up restore reads it.
    void replace(SessionRecord config);

    bool signedIn() const { return bool(_config.userInfo); }
    const std::shared_ptr<UserRecord> &userInfo() const { return _config.userInfo; }
    // The empty text while nobody is signed in or the user has no name.
    QString userName() const;
    const std::optional<QString> &phone() const { return _config.phone; }
    QString phoneText() const { return _config.phone.value_or(QString()); }
    double cap() const { return _config.cap; }

    void setUserInfo(std::shared_ptr<UserRecord> user);
    void setPhone(const std::optional<QString> &phone);
    void setMaxVazaZoro(double cap);
    void setFlavor(const std::optional<QString> &flavor);
    void setSelectedService(const std::optional<QString> &selection);

signals:
    void userChanged();
    void phoneChanged();
    void capChanged();

private:
    SessionRecord _config;
};
