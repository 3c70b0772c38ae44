/*
 * Keeps one result per user and period start, plus a separate later attempt, in ordered maps whose
 * keys sort by user and then by date.
 */
#include "memory_result_store.h"

void MemoryResultStore::save(const StoredResult &result)
{
    if (refusal)
        throw *refusal;
    const std::pair<QString, QDate> key{result.userId, result.periodStart};
    const auto kept = _results.find(key);
    // An incomplete run never replaces a complete, readable one: it is kept as the later attempt
    // instead, and the kept result stays.
    if (!result.complete && kept != _results.end() && kept->second.complete &&
        kept->second.readable) {
        _attempts[key] = result;
        return;
    }
    _results[key] = result;
    _attempts.erase(key);
    // periods() lists newest first, so each index from keptPeriods on is an older period and is
    // erased with its attempt; the result just saved goes too when it is that old.
    const QList<StoredResult> periods = this->periods(result.userId);
    for (qsizetype old = keptPeriods; old < periods.size(); ++old) {
        _results.erase({result.userId, periods.at(old).periodStart});
        _attempts.erase({result.userId, periods.at(old).periodStart});
    }
}

std::optional<StoredResult> MemoryResultStore::latest(const QString &userId,
                                                      const QDate &periodStart)
{
    const auto found = _results.find({userId, periodStart});
    if (found == _results.end())
        return std::nullopt;
    return found->second;
}

std::optional<StoredResult> MemoryResultStore::laterAttempt(const QString &userId,
                                                            const QDate &periodStart)
{
    const auto found = _attempts.find({userId, periodStart});
    if (found == _attempts.end())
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
