/*
 * Wraps the stored DevConfig so that each change made through its setters tells the screens which
 * property moved. replace swaps the whole record and announces every property, changed or not; the
 * single setters announce only a real change.
 */
#include "current_config.h"

CurrentConfig::CurrentConfig(QObject *parent) : QObject(parent) {}

void CurrentConfig::replace(DevConfig config)
{
    _config = std::move(config);
    emit userChanged();
    emit phoneChanged();
    emit maxVazaZoroChanged();
}

QString CurrentConfig::userName() const
{
    return _config.userInfo ? _config.userInfo->userName.value_or(QString()) : QString();
}

void CurrentConfig::setUserInfo(std::shared_ptr<UserModel> user)
{
    // Compared by pointer: a different object with the same contents still counts as a change.
    if (user == _config.userInfo)
        return;
    _config.userInfo = std::move(user);
    emit userChanged();
}

void CurrentConfig::setPhone(const std::optional<QString> &phone)
{
    if (phone == _config.phone)
        return;
    _config.phone = phone;
    emit phoneChanged();
}

void CurrentConfig::setMaxVazaZoro(double cap)
{
    if (cap == _config.maxVazaZoro)
        return;
    _config.maxVazaZoro = cap;
    emit maxVazaZoroChanged();
}

// No property reads the flavor or the selection, so these setters signal nothing.
void CurrentConfig::setFlavor(const std::optional<QString> &flavor)
{
    _config.flavor = flavor;
}

void CurrentConfig::setSelectedService(const std::optional<QString> &selection)
{
    _config.selectedService = selection;
}
