#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// A finished check run of one user, as kept between starts. What the run found is `body`, a text
// the check layer writes and reads; the store keeps the figures the list of periods shows beside.
struct StoredResult {
    QString userId;
    QDate periodStart;
    QDate periodEnd;
    QDateTime finishedAt;
    double total = 0.0;
    double cap = 0.0;
    // False when a service could not be counted: the total is then a lower bound.
    bool complete = true;
    QString body;

    bool operator==(const StoredResult &) const = default;
};

// The last result of each billing period, per user. A user only ever reads their own.
class ResultStore {
public:
    // How many periods are kept per user; older ones go when a newer one is saved.
    static constexpr int keptPeriods = 12;

    virtual ~ResultStore() = default;

    // Replaces the result kept for the same user and period. Throws PreferencesError when it
    // cannot be written.
    virtual void save(const StoredResult &result) = 0;
    virtual std::optional<StoredResult> latest(const QString &userId, const QDate &periodStart) = 0;
    // The user's kept periods, newest first.
    virtual QList<StoredResult> periods(const QString &userId) = 0;
};
