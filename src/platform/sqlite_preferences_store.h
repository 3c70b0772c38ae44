#pragma once

#include "preferences_store.h"

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

// The preferences store in one SQLite file. Every set is one committed statement in WAL mode, so
// a value is either wholly there or not at all after a crash; with Durability::Full a program key
// also survives a power loss. Cached answers are always written with Durability::Normal: a check
// run writes hundreds, and one lost at a power cut is only asked for again.
class SqlitePreferencesStore : public PreferencesStore {
public:
    enum class Durability {
        Full,   // the log is synced at every commit
        Normal, // the log is synced at checkpoints only: a power loss may drop the latest writes
    };

    struct OpenedStore {
        std::shared_ptr<SqlitePreferencesStore> store;
        // Where a damaged file was moved before a fresh store took its place; empty when the file
        // was usable. The user should hear once that the stored session was reset.
        QString movedAsideTo;
        // Another program held the file's lock: what could be read is there, but changes made in
        // this run may not be kept. The user should hear so once.
        bool lockedByAnother = false;
        // Why the file could not even be read (another program holding it against readers too):
        // the store is then an empty one in memory, and who is signed in is not known. Empty
        // when the file was read.
        QString unreadable;
    };

    // Opens or creates the file, readable by its owner only (an existing file loses the group's and
    // others' permissions). Throws PreferencesError naming the file when it cannot be opened for
    // writing or is not a preferences store.
    explicit SqlitePreferencesStore(const QString &filePath,
                                    Durability durability = Durability::Full);
    ~SqlitePreferencesStore() override;
    SqlitePreferencesStore(const SqlitePreferencesStore &) = delete;
    SqlitePreferencesStore &operator=(const SqlitePreferencesStore &) = delete;

    // The file in the application-data folder.
    static QString defaultFilePath();
    // Opens the store at `filePath`, creating its missing folders for the owner only. A file SQLite
    // reports as damaged (not a database, malformed, the program's keys unreadable) is renamed to
    // "<name>.damaged-<local time>" beside it, with its -wal and -shm, and a fresh store is created
    // in its place. A file another program has locked is used as far as it can be read; locked
    // even for reading, an empty store in memory stands in for it. Any other failure (not
    // writable, written by a newer version) throws PreferencesError and leaves the file as it is.
    static OpenedStore open(const QString &filePath = defaultFilePath());

    QString filePath() const { return _filePath; }

    // Setters and remove write nothing when the key already holds the value (so they do not wait on
    // a lock then), and throw PreferencesError when the write fails; a lock held by another
    // program fails them after a fraction of a second.
    std::optional<QString> getString(const QString &key) override;
    std::optional<qint64> getInt(const QString &key) override;
    void setString(const QString &key, const QString &value) override;
    void setInt(const QString &key, qint64 value) override;
    void remove(const QString &key) override;
    // Waits a few seconds for a lock another program holds, unlike the calls above.
    bool claim(const QString &key, const QString &value, const QStringList &takenBy) override;

    // A damaged answer table is rebuilt empty (or left unused for the run) with one warning: the
    // answer is then "none" and the write is dropped or made in the new table. A write that finds
    // the store locked by another program stops caching for the rest of the run (the life of this
    // object), with one warning. Other failures throw.
    std::optional<QString> getCachedAnswer(const QString &orderId) override;
    void setCachedAnswer(const QString &orderId, const QString &json) override;

private:
    struct StatementDeleter {
        void operator()(sqlite3_stmt *statement) const;
    };
    using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

    void _close();
    void _checkProgramKeys();
    // Whether another connection holds the write lock at this moment.
    bool _lockedByAnother();
    bool _holds(const QString &key, const PreferenceValue &value);
    // Rebuilds the answer table SQLite reported as damaged, or stops using it for the run.
    void _dropDamagedAnswers(const QString &reason);
    bool _rebuildAnswers();
    [[noreturn]] void _fail(const QString &what) const;
    // Sets how the next commits are synced. SQLite keeps one setting per connection.
    void _syncCommits(Durability durability);
    void _execute(const char *sql);
    Statement _prepare(const char *sql);
    void _bindText(sqlite3_stmt *statement, int index, const QString &text);
    PreferenceValue _read(sqlite3_stmt *statement, const QString &key, const char *failure);
    // One committed statement: binds `key` and, unless it is monostate, `value`.
    void _write(sqlite3_stmt *statement, const QString &key, const PreferenceValue &value,
                const char *failure);

    QString _filePath;
    // Of the program's keys.
    Durability _durability;
    Durability _commitSync;
    sqlite3 *_db = nullptr;
    Statement _selectValue;
    Statement _upsertValue;
    Statement _deleteValue;
    Statement _selectAnswer;
    Statement _upsertAnswer;
    enum class AnswerTable { AsOpened, Rebuilt, Unused };
    AnswerTable _answers = AnswerTable::AsOpened;
    bool _answerWritesStopped = false;
};
