#include "memory_result_store.h"

void MemoryResultStore::save(const StoredResult &result)
{
    _results[{result.userId, result.periodStart}] = result;
    const QList<StoredResult> kept = periods(result.userId);
    for (qsizetype old = keptPeriods; old < kept.size(); ++old)
        _results.erase({result.userId, kept.at(old).periodStart});
}

std::optional<StoredResult> MemoryResultStore::latest(const QString &userId,
                                                      const QDate &periodStart)
{
    const auto found = _results.find({userId, periodStart});
    if (found == _results.end())
        return std::nullopt;
    return found->second;
}

QList<StoredResult> MemoryResultStore::periods(const QString &userId)
{
    QList<StoredResult> results;
    for (auto it = _results.crbegin(); it != _results.crend(); ++it) {
        if (it->first.first == userId)
            results.append(it->second);
    }
    return results;
}
