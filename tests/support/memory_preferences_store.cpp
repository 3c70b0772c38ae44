#include "memory_preferences_store.h"

std::optional<QString> MemoryPreferencesStore::getString(const QString &key)
{
    const auto found = values.constFind(key);
    if (found == values.cend())
        return std::nullopt;
    if (const auto *text = std::get_if<QString>(&*found))
        return *text;
    throw PreferencesError(QStringLiteral("The preference \"%1\" holds an integer, not a text").arg(key).toStdString());
}

std::optional<qint64> MemoryPreferencesStore::getInt(const QString &key)
{
    const auto found = values.constFind(key);
    if (found == values.cend())
        return std::nullopt;
    if (const auto *number = std::get_if<qint64>(&*found))
        return *number;
    throw PreferencesError(QStringLiteral("The preference \"%1\" holds a text, not an integer").arg(key).toStdString());
}

void MemoryPreferencesStore::setString(const QString &key, const QString &value)
{
    values.insert(key, value);
    writes.append(QStringLiteral("set ") + key);
}

void MemoryPreferencesStore::setInt(const QString &key, qint64 value)
{
    values.insert(key, value);
    writes.append(QStringLiteral("set ") + key);
}

void MemoryPreferencesStore::remove(const QString &key)
{
    values.remove(key);
    writes.append(QStringLiteral("remove ") + key);
}

std::optional<QString> MemoryPreferencesStore::getCachedAnswer(const QString &orderId)
{
    const auto found = cachedAnswers.constFind(orderId);
    if (found == cachedAnswers.cend())
        return std::nullopt;
    return *found;
}

void MemoryPreferencesStore::setCachedAnswer(const QString &orderId, const QString &json)
{
    cachedAnswers.insert(orderId, json);
}
