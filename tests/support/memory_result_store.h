#pragma once

#include "preferences_store.h"
#include "result_store.h"

#include <map>
#include <optional>
#include <utility>

// Kept results in memory, with the same keeping rules as the store file.
class MemoryResultStore : public ResultStore {
public:
    void save(const StoredResult &result) override;
    std::optional<StoredResult> latest(const QString &userId, const QDate &periodStart) override;
    std::optional<StoredResult> laterAttempt(const QString &userId,
                                             const QDate &periodStart) override;
    QList<StoredResult> periods(const QString &userId) override;

    // Thrown by save() while set, as by a file that cannot be written.
    std::optional<PreferencesError> refusal;

    // The kept result of its period as a damaged file would give it, for a test.
    void replaceKept(const StoredResult &result) { _results[{result.userId, result.periodStart}] = result; }

private:
    std::map<std::pair<QString, QDate>, StoredResult> _results;
    std::map<std::pair<QString, QDate>, StoredResult> _attempts;
};
