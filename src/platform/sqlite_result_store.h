#pragma once

#include "result_store.h"

struct sqlite3;

// The kept results in a table of their own in the preferences file, over a connection of its own.
class SqliteResultStore : public ResultStore {
public:
    // Creates the table when missing. Throws PreferencesError naming the file when it cannot.
    explicit SqliteResultStore(const QString &filePath);
    ~SqliteResultStore() override;
    SqliteResultStore(const SqliteResultStore &) = delete;
    SqliteResultStore &operator=(const SqliteResultStore &) = delete;

    void save(const StoredResult &result) override;
    std::optional<StoredResult> latest(const QString &userId, const QDate &periodStart) override;
    std::optional<StoredResult> laterAttempt(const QString &userId,
                                             const QDate &periodStart) override;
    QList<StoredResult> periods(const QString &userId) override;

private:
    [[noreturn]] void _fail(const char *what) const;
    void _exec(const char *sql, const char *what);
    // INSERT OR REPLACE of `result` by `sql`, whose parameters are its fields in column order.
    void _write(const char *sql, const StoredResult &result);
    QList<StoredResult> _select(const char *sql, const QString &userId, const QString &period);

    QString _filePath;
    sqlite3 *_db = nullptr;
};
