/*
 * Keeps each user's run results per period in two tables of one SQLite file: run_results holds the
 * kept result of a period, and run_attempts holds a later incomplete run set beside a complete
 * kept one. save works inside one immediate transaction: it reads the kept row through latest,
 * picks the table, writes, prunes both tables, then commits, and a guard rolls back on any throw.
 * Reads go through _select, which fills StoredResult from the columns by position and flags rows
 * whose dates or figures do not parse. Every SQLite failure becomes a PreferencesError naming the
 * file and SQLite's message.
 */
#include "sqlite_result_store.h"

#include "preferences_store.h"

#include <sqlite3.h>

#include <cmath>
#include <memory>

namespace {

// Days are stored as text in this pattern, so ordering by period_start as text matches ordering by
// date, which the pruning and periods rely on.
const QString dayPattern = QStringLiteral("yyyy-MM-dd");

struct StatementDeleter {
    void operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

void bindText(sqlite3_stmt *statement, int index, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, needed because utf8 is destroyed on return,
    // before the statement is stepped.
    sqlite3_bind_text(statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

QString columnText(sqlite3_stmt *statement, int column)
{
    // The text is fetched before its byte count, so the count matches the converted text, and
    // passing the length keeps any embedded NUL bytes.
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
                             sqlite3_column_bytes(statement, column));
}

} // namespace

SqliteResultStore::SqliteResultStore(const QString &filePath) : _filePath(filePath)
{
    // A failed open may still leave a handle in _db, whose message is read for the reason before
    // the handle is closed.
    if (sqlite3_open_v2(filePath.toUtf8().constData(), &_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        const QString reason = QString::fromUtf8(sqlite3_errmsg(_db));
        sqlite3_close(_db);
        _db = nullptr;
        throw PreferencesError(
            QStringLiteral("cannot open %1 for results: %2").arg(filePath, reason).toStdString());
    }
    // The same short wait as the preferences: another program's lock fails a save, not the run.
    sqlite3_busy_timeout(_db, 100);
    // The kept result of each period, and beside it a later run that could not count
    // everything.
    try {
        // Both tables share one layout, so _write and _select serve either; the key (user_id,
        // period_start) leaves one row per user and period, which INSERT OR REPLACE overwrites.
        for (const char *table : {"run_results", "run_attempts"}) {
            const QByteArray create =
                QByteArrayLiteral("CREATE TABLE IF NOT EXISTS ") + table +
                " (user_id TEXT NOT NULL, period_start TEXT NOT NULL,"
                " period_end TEXT NOT NULL, finished_at TEXT NOT NULL,"
                " total REAL NOT NULL, cap REAL NOT NULL, complete INTEGER NOT NULL,"
                " body TEXT NOT NULL, PRIMARY KEY (user_id, period_start))";
            _exec(create.constData(), "cannot create the results table");
        }
    } catch (...) {
        // No destructor runs for a constructor that throws: the connection is closed here.
        sqlite3_close(_db);
        _db = nullptr;
        throw;
    }
}

void SqliteResultStore::_exec(const char *sql, const char *what)
{
    if (sqlite3_exec(_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        _fail(what);
}

SqliteResultStore::~SqliteResultStore()
{
    sqlite3_close(_db);
}

void SqliteResultStore::_fail(const char *what) const
{
    throw PreferencesError(
        QStringLiteral("%1 in %2: %3")
            .arg(QString::fromUtf8(what), _filePath, QString::fromUtf8(sqlite3_errmsg(_db)))
            .toStdString(),
        (sqlite3_errcode(_db) & 0xff) == SQLITE_FULL);
}

void SqliteResultStore::_write(const char *sql, const StoredResult &result)
{
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(_db, sql, -1, &raw, nullptr) != SQLITE_OK)
        _fail("cannot prepare a result");
    Statement insert(raw);
    // Indexes 1 to 8 follow the column order of the CREATE TABLE, since the INSERT names no
    // columns.
    bindText(raw, 1, result.userId);
    bindText(raw, 2, result.periodStart.toString(dayPattern));
    bindText(raw, 3, result.periodEnd.toString(dayPattern));
    // Written with milliseconds in the same format _select parses, so the time reads back valid.
    bindText(raw, 4, result.finishedAt.toString(Qt::ISODateWithMs));
    sqlite3_bind_double(raw, 5, result.total);
    sqlite3_bind_double(raw, 6, result.cap);
    sqlite3_bind_int(raw, 7, result.complete ? 1 : 0);
    bindText(raw, 8, result.body);
    if (sqlite3_step(raw) != SQLITE_DONE)
        _fail("cannot save a result");
}

void SqliteResultStore::save(const StoredResult &result)
{
    // One write: a failure half-way would leave an attempt beside a result it does not follow.
    _exec("BEGIN IMMEDIATE", "cannot start saving a result");
    // Any _fail after BEGIN throws past this guard, whose destructor rolls back; done is set only
    // once COMMIT has succeeded.
    struct Rollback {
        sqlite3 *db;
        bool done = false;
        ~Rollback()
        {
            if (!done)
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    } rollback{_db};

    const std::optional<StoredResult> kept = latest(result.userId, result.periodStart);
    // Only an incomplete run over a complete, readable kept result is set aside. For example,
    // complete kept plus incomplete new goes to run_attempts; a complete new run, or any run over
    // an unreadable kept one, replaces the row in run_results.
    const bool keepsComplete = !result.complete && kept && kept->complete && kept->readable;
    _write(keepsComplete
               ? "INSERT OR REPLACE INTO run_attempts VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"
               : "INSERT OR REPLACE INTO run_results VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
           result);

    // A kept result no attempt follows has none beside it, and the periods past the newest kept
    // ones go with their attempts.
    sqlite3_stmt *raw = nullptr;
    // The first statement keeps only the keptPeriods newest periods of this user; the second drops
    // attempts whose period has no complete kept result, and this period's attempt when this save
    // wrote to run_results (?4 = 0).
    for (const char *sql :
         {"DELETE FROM run_results WHERE user_id = ?1 AND period_start NOT IN"
          " (SELECT period_start FROM run_results WHERE user_id = ?1"
          "  ORDER BY period_start DESC LIMIT ?2)",
          "DELETE FROM run_attempts WHERE user_id = ?1 AND (period_start NOT IN"
          " (SELECT period_start FROM run_results WHERE user_id = ?1 AND complete = 1)"
          " OR (period_start = ?3 AND ?4 = 0))"}) {
        if (sqlite3_prepare_v2(_db, sql, -1, &raw, nullptr) != SQLITE_OK)
            _fail("cannot prepare the pruning of results");
        // Each pass finalizes its statement at the end of the iteration, so raw can be reused.
        Statement prune(raw);
        bindText(raw, 1, result.userId);
        if (sqlite3_bind_parameter_count(raw) >= 2)
            sqlite3_bind_int(raw, 2, keptPeriods);
        // The highest parameter index is 2 in the first statement and 4 in the second, so ?3 and
        // ?4 are bound only for the pruning of attempts.
        if (sqlite3_bind_parameter_count(raw) >= 4) {
            bindText(raw, 3, result.periodStart.toString(dayPattern));
            sqlite3_bind_int(raw, 4, keepsComplete ? 1 : 0);
        }
        if (sqlite3_step(raw) != SQLITE_DONE)
            _fail("cannot prune results");
    }
    _exec("COMMIT", "cannot save a result");
    rollback.done = true;
}

QList<StoredResult> SqliteResultStore::_select(const char *sql, const QString &userId,
                                               const QString &period)
{
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(_db, sql, -1, &raw, nullptr) != SQLITE_OK)
        _fail("cannot prepare reading results");
    Statement select(raw);
    bindText(raw, 1, userId);
    // A null period leaves ?2 unbound, for the one-parameter query of periods.
    if (!period.isNull())
        bindText(raw, 2, period);
    QList<StoredResult> results;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(raw)) == SQLITE_ROW) {
        // Asked before any reading converts the values: a figure that is not one reads as 0.
        const auto isNumber = [raw](int column) {
            const int type = sqlite3_column_type(raw, column);
            return type == SQLITE_FLOAT || type == SQLITE_INTEGER;
        };
        const bool numbers =
            isNumber(4) && isNumber(5) && sqlite3_column_type(raw, 6) == SQLITE_INTEGER;
        StoredResult result;
        result.userId = columnText(raw, 0);
        result.periodStart = QDate::fromString(columnText(raw, 1), dayPattern);
        result.periodEnd = QDate::fromString(columnText(raw, 2), dayPattern);
        result.finishedAt = QDateTime::fromString(columnText(raw, 3), Qt::ISODateWithMs);
        result.total = sqlite3_column_double(raw, 4);
        result.cap = sqlite3_column_double(raw, 5);
        result.complete = sqlite3_column_int(raw, 6) != 0;
        result.body = columnText(raw, 7);
        // Unreadable rows are still returned so callers can tell them apart; save lets any new run
        // replace one.
        result.readable = numbers && result.periodStart.isValid() && result.periodEnd.isValid() &&
                          result.finishedAt.isValid() && std::isfinite(result.total) &&
                          std::isfinite(result.cap);
        results.append(result);
    }
    // Any step result other than SQLITE_DONE, such as a lock still held after the busy timeout,
    // throws instead of returning a partial list.
    if (step != SQLITE_DONE)
        _fail("cannot read results");
    return results;
}

std::optional<StoredResult> SqliteResultStore::latest(const QString &userId,
                                                      const QDate &periodStart)
{
    const QList<StoredResult> results =
        _select("SELECT * FROM run_results WHERE user_id = ?1 AND period_start = ?2", userId,
                periodStart.toString(dayPattern));
    // The primary key allows at most one row for a user and period, so the first is the only one.
    if (results.isEmpty())
        return std::nullopt;
    return results.constFirst();
}

std::optional<StoredResult> SqliteResultStore::laterAttempt(const QString &userId,
                                                            const QDate &periodStart)
{
    const QList<StoredResult> results =
        _select("SELECT * FROM run_attempts WHERE user_id = ?1 AND period_start = ?2", userId,
                periodStart.toString(dayPattern));
    if (results.isEmpty())
        return std::nullopt;
    return results.constFirst();
}

QList<StoredResult> SqliteResultStore::periods(const QString &userId)
{
    return _select("SELECT * FROM run_results WHERE user_id = ?1 ORDER BY period_start DESC",
                   userId, QString());
}
