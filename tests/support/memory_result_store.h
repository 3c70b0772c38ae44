#pragma once

#include "result_store.h"

#include <map>
#include <utility>

// Kept results in memory, with the same keeping rules as the store file.
class MemoryResultStore : public ResultStore {
public:
    void save(const StoredResult &result) override;
    std::optional<StoredResult> latest(const QString &userId, const QDate &periodStart) override;
    QList<StoredResult> periods(const QString &userId) override;

private:
    std::map<std::pair<QString, QDate>, StoredResult> _results;
};
