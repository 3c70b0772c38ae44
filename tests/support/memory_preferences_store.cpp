/*
 * Keeps program keys in a hash of string-or-integer variants and hands reads to preferenceOfKind,
 * which gets the stored kind and the key. While refusal is set, every write and removal throws it
 * first, so nothing changes and nothing is logged; otherwise it updates values and logs the step
 * in writes. Cached answers skip both refusal and the log.
 */
#include "memory_preferences_store.h"

#include <algorithm>

namespace {

PreferenceValue lookUp(const QHash<QString, MemoryPreferencesStore::Value> &values, const QString &key)
{
    const auto found = values.constFind(key);
    if (found == values.cend())
        return std::monostate();
    // A missing key becomes an empty PreferenceValue; a present one is rewrapped as the same kind
    // it holds.
    return std::visit([](const auto &held) { return PreferenceValue(held); }, *found);
}

} // namespace

std::optional<QString> MemoryPreferencesStore::getString(const QString &key)
{
    return preferenceOfKind<QString>(lookUp(values, key), key);
}

std::optional<qint64> MemoryPreferencesStore::getInt(const QString &key)
{
    return preferenceOfKind<qint64>(lookUp(values, key), key);
}

void MemoryPreferencesStore::setString(const QString &key, const QString &value)
{
    if (refusal)
        throw *refusal;
    values.insert(key, value);
    writes.append(QStringLiteral("set ") + key);
}

void MemoryPreferencesStore::setInt(const QString &key, qint64 value)
{
    if (refusal)
        throw *refusal;
    values.insert(key, value);
    writes.append(QStringLiteral("set ") + key);
}

void MemoryPreferencesStore::remove(const QString &key)
{
    if (refusal)
        throw *refusal;
    values.remove(key);
    writes.append(QStringLiteral("remove ") + key);
}

bool MemoryPreferencesStore::claim(const QString &key, const QString &value,
                                   const QStringList &takenBy)
{
    // Fails without writing when the key or any key in takenBy already exists; otherwise it writes
    // through setString, so refusal and the log apply.
    if (values.contains(key) ||
        std::any_of(takenBy.begin(), takenBy.end(),
                    [this](const QString &other) { return values.contains(other); }))
        return false;
    setString(key, value);
    return true;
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
