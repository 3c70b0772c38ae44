#pragma once

#include "preferences_store.h"

#include <QHash>

#include <optional>
#include <variant>

// In-memory preferences store for tests. Keeps kinds like the real store: reading a key as the
// other kind throws PreferencesError. Cached answers live apart from the program's keys.
class MemoryPreferencesStore : public PreferencesStore {
public:
    using Value = std::variant<QString, qint64>;

    std::optional<QString> getString(const QString &key) override;
    std::optional<qint64> getInt(const QString &key) override;
    void setString(const QString &key, const QString &value) override;
    void setInt(const QString &key, qint64 value) override;
    void remove(const QString &key) override;
    bool claim(const QString &key, const QString &value, const QStringList &takenBy) override;

    std::optional<QString> getCachedAnswer(const QString &orderId) override;
    void setCachedAnswer(const QString &orderId, const QString &json) override;

    // Open to tests for seeding and inspection.
    QHash<QString, Value> values;
    QHash<QString, QString> cachedAnswers;
    // Every setString/setInt/remove of a program key, in order ("set <key>", "remove <key>").
    QStringList writes;
    // Thrown by setString, setInt and remove while set, as by a file that cannot be written.
    std::optional<PreferencesError> refusal;
};
