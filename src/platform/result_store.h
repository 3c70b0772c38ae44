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
    // False when the store could not read the row whole (a figure or a date is not one): none
    // of it is to be shown as a figure.
    bool readable = true;

    bool operator==(const StoredResult &) const = default;
};

// The result of each billing period, per user: the newest complete one, and beside it the newest
// later run that could not count every service. A run that failed or was stopped never takes the
// place of a complete result. A user only ever reads their own.
class ResultStore {
public:
    // How many periods are kept per user; older ones go when a newer one is saved.
    static constexpr int keptPeriods = 12;

    virtual ~ResultStore() = default;

    // A complete result replaces the one kept for the same user and period, and the later
    // attempt; an incomplete one replaces the kept result only when that is incomplete too, and
    // is kept as the later attempt otherwise. Throws PreferencesError when it cannot be written.
    virtual void save(const StoredResult &result) = 0;
    // The kept result of the period: the newest complete one, or the newest run when none was.
    virtual std::optional<StoredResult> latest(const QString &userId, const QDate &periodStart) = 0;
    // An incomplete run saved after the complete result of the period.
    virtual std::optional<StoredResult> laterAttempt(const QString &userId,
                                                     const QDate &periodStart) = 0;
    // The user's kept periods, newest first.
    virtual QList<StoredResult> periods(const QString &userId) = 0;
};
