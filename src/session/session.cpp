/*
 * Wraps the session record in use so that changes made through it reach the screens as property
 * signals. replace announces all three properties at once; each setter compares first and signals
 * only on a real change, the user by pointer identity.
 */
#include "session.h"

Session::Session(QObject *parent) : QObject(parent) {}

void Session::replace(SessionRecord config)
{
    _config = std::move(config);
    emit userChanged();
    emit phoneChanged();
    emit capChanged();
}

QString Session::userName() const
{
    return _config.userInfo ? _config.userInfo->userName.value_or(QString()) : QString();
}

void Session::setUserInfo(std::shared_ptr<UserRecord> user)
{
    if (user == _config.userInfo)
        return;
    _config.userInfo = std::move(user);
    emit userChanged();
}

void Session::setPhone(const std::optional<QString> &phone)
{
    if (phone == _config.phone)
        return;
    _config.phone = phone;
    emit phoneChanged();
}

void Session::setMaxVazaZoro(double cap)
{
    if (cap == _config.cap)
        return;
    _config.cap = cap;
    emit capChanged();
}

// Neither the flavor nor the selection backs a property, so these setters emit nothing.
void Session::setFlavor(const std::optional<QString> &flavor)
{
    _config.flavor = flavor;
}

void Session::setSelectedService(const std::optional<QString> &selection)
{
    _config.selectedService = selection;
}
