#pragma once

#include "preferences_store.h"

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

// The preferences store in one SQLite file. Every set is one committed statement in WAL mode, so
// a value is either wholly there or not at all after a crash; with Durability::Full it also
// survives a power loss.
class SqlitePreferencesStore : public PreferencesStore {
public:
    enum class Durability {
        Full,   // the log is synced at every commit
        Normal, // the log is synced at checkpoints only: a power loss may drop the latest writes
    };

    // Opens or creates the file. Throws PreferencesError naming the file when it cannot be opened
    // for writing or is not a preferences store.
    explicit SqlitePreferencesStore(const QString &filePath, Durability durability = Durability::Full);
    ~SqlitePreferencesStore() override;
    SqlitePreferencesStore(const SqlitePreferencesStore &) = delete;
    SqlitePreferencesStore &operator=(const SqlitePreferencesStore &) = delete;

    // The file in the application-data folder, which is created when missing.
    static QString defaultFilePath();
    static std::shared_ptr<SqlitePreferencesStore> openDefault();

    QString filePath() const { return _filePath; }

    // Setters and remove throw PreferencesError when the write fails.
    std::optional<QString> getString(const QString &key) override;
    std::optional<qint64> getInt(const QString &key) override;
    void setString(const QString &key, const QString &value) override;
    void setInt(const QString &key, qint64 value) override;
    void remove(const QString &key) override;

    std::optional<QString> getCachedAnswer(const QString &orderId) override;
    void setCachedAnswer(const QString &orderId, const QString &json) override;

private:
    struct StatementDeleter {
        void operator()(sqlite3_stmt *statement) const;
    };
    using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

    void _close();
    [[noreturn]] void _fail(const QString &what) const;
    void _execute(const char *sql);
    Statement _prepare(const char *sql);
    void _bindText(sqlite3_stmt *statement, int index, const QString &text);
    PreferenceValue _read(sqlite3_stmt *statement, const QString &key, const char *failure);
    // One committed statement: binds `key` and, unless it is monostate, `value`.
    void _write(sqlite3_stmt *statement, const QString &key, const PreferenceValue &value, const char *failure);

    QString _filePath;
    sqlite3 *_db = nullptr;
    Statement _selectValue;
    Statement _upsertValue;
    Statement _deleteValue;
    Statement _selectAnswer;
    Statement _upsertAnswer;
};
