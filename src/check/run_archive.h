#pragma once

#include "order_record.h"

#include <QList>
#include <QString>

#include <optional>

class ResultStore;
class Session;
struct RunResult;
struct StoredResult;

// Every finished run of the signed-in user, whoever started it (the window, `tallyvane check`,
// the daily check), kept in the result store against the cap set then: the store keeps the
// newest complete result of each period, and a later run that could not count everything
// beside it.
class RunArchive {
public:
    RunArchive(ResultStore &store, const Session &session);

    // Nothing without a signed-in user whose id is known: a result under no one's id would be
    // listed for nobody. Throws PreferencesError when the store cannot write it.
    void keep(const RunResult &result);

    // One service of a kept run: its orders and total, or why it was not counted.
    struct KeptService {
        QString service;
        QString failure; // null when counted
        QList<OrderRecord> records;
        double total = 0.0;
    };
    // `result` as kept for `userId` against `cap`.
    static StoredResult stored(const RunResult &result, const QString &userId, double cap);
    // The services of a kept run, or none when the row cannot be read whole: a body that is not
    // the one written, or figures that do not add up, would show a figure that was never counted.
    static std::optional<QList<KeptService>> read(const StoredResult &kept);
    static bool canRead(const StoredResult &kept) { return read(kept).has_value(); }

private:
    ResultStore &_store;
    const Session &_session;
};
