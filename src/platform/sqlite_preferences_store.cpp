#include "sqlite_preferences_store.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <sqlite3.h>

namespace {

// Bumped when the tables change; a newer file than this build knows is refused.
constexpr int schemaVersion = 1;

// Resets a statement when a use of it ends, however it ends.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt *statement) : _statement(statement) { }
    ~StatementUse()
    {
        sqlite3_reset(_statement);
        sqlite3_clear_bindings(_statement);
    }
    StatementUse(const StatementUse &) = delete;
    StatementUse &operator=(const StatementUse &) = delete;

private:
    sqlite3_stmt *_statement;
};

QString columnText(sqlite3_stmt *statement, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(statement, column));
}

} // namespace

void SqlitePreferencesStore::StatementDeleter::operator()(sqlite3_stmt *statement) const
{
    sqlite3_finalize(statement);
}

SqlitePreferencesStore::SqlitePreferencesStore(const QString &filePath, Durability durability)
    : _filePath(filePath)
{
    const QByteArray path = QFile::encodeName(filePath);
    const int opened = sqlite3_open_v2(path.constData(), &_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    try {
        if (opened != SQLITE_OK)
            _fail(QStringLiteral("Cannot open the preferences store"));
        // SQLite quietly opens a write-protected file read-only; every later set would fail.
        if (sqlite3_db_readonly(_db, "main") == 1)
            throw PreferencesError(QStringLiteral("Cannot open the preferences store %1: the file is not writable")
                                       .arg(QDir::toNativeSeparators(_filePath))
                                       .toStdString());
        sqlite3_extended_result_codes(_db, 1);
        // Another instance of the program may hold the write lock for a moment.
        sqlite3_busy_timeout(_db, 2000);

        auto journal = _prepare("PRAGMA journal_mode=WAL");
        if (sqlite3_step(journal.get()) != SQLITE_ROW
            || qstricmp(reinterpret_cast<const char *>(sqlite3_column_text(journal.get(), 0)), "wal") != 0)
            _fail(QStringLiteral("Cannot switch the preferences store to write-ahead logging"));
        journal.reset();
        _execute(durability == Durability::Full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");

        auto version = _prepare("PRAGMA user_version");
        if (sqlite3_step(version.get()) != SQLITE_ROW)
            _fail(QStringLiteral("Cannot read the preferences store"));
        const int storedVersion = sqlite3_column_int(version.get(), 0);
        version.reset();
        if (storedVersion > schemaVersion)
            throw PreferencesError(
                QStringLiteral("Cannot open the preferences store %1: it was written by a newer version (%2)")
                    .arg(QDir::toNativeSeparators(_filePath))
                    .arg(storedVersion)
                    .toStdString());
        if (storedVersion < schemaVersion) {
            // The value column has no declared type, so SQLite keeps each value's own kind
            // (a text "42" stays a text).
            _execute("BEGIN IMMEDIATE;"
                     "CREATE TABLE IF NOT EXISTS preference ("
                     "  key TEXT PRIMARY KEY NOT NULL,"
                     "  value NOT NULL CHECK (typeof(value) IN ('text', 'integer'))"
                     ") WITHOUT ROWID;"
                     "CREATE TABLE IF NOT EXISTS payment_check_answer ("
                     "  order_id TEXT PRIMARY KEY NOT NULL,"
                     "  answer TEXT NOT NULL"
                     ") WITHOUT ROWID;"
                     "PRAGMA user_version=1;"
                     "COMMIT;");
        }

        _selectValue = _prepare("SELECT value FROM preference WHERE key = ?1");
        _upsertValue = _prepare("INSERT INTO preference (key, value) VALUES (?1, ?2)"
                                " ON CONFLICT (key) DO UPDATE SET value = excluded.value");
        _deleteValue = _prepare("DELETE FROM preference WHERE key = ?1");
        _selectAnswer = _prepare("SELECT answer FROM payment_check_answer WHERE order_id = ?1");
        _upsertAnswer = _prepare("INSERT INTO payment_check_answer (order_id, answer) VALUES (?1, ?2)"
                                 " ON CONFLICT (order_id) DO UPDATE SET answer = excluded.answer");
    } catch (...) {
        _selectValue.reset();
        _upsertValue.reset();
        _deleteValue.reset();
        _selectAnswer.reset();
        _upsertAnswer.reset();
        sqlite3_close(_db);
        throw;
    }
}

SqlitePreferencesStore::~SqlitePreferencesStore()
{
    _selectValue.reset();
    _upsertValue.reset();
    _deleteValue.reset();
    _selectAnswer.reset();
    _upsertAnswer.reset();
    sqlite3_close(_db);
}

QString SqlitePreferencesStore::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/preferences.sqlite3");
}

std::shared_ptr<SqlitePreferencesStore> SqlitePreferencesStore::openDefault()
{
    const QString path = defaultFilePath();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw PreferencesError(QStringLiteral("Cannot open the preferences store %1: cannot create the folder %2")
                                   .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(folder))
                                   .toStdString());
    return std::make_shared<SqlitePreferencesStore>(path);
}

void SqlitePreferencesStore::_fail(const QString &what) const
{
    const QString reason = _db ? QString::fromUtf8(sqlite3_errmsg(_db)) : QStringLiteral("out of memory");
    throw PreferencesError(
        QStringLiteral("%1 %2: %3").arg(what, QDir::toNativeSeparators(_filePath), reason).toStdString());
}

void SqlitePreferencesStore::_execute(const char *sql)
{
    if (sqlite3_exec(_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        const QString reason = QString::fromUtf8(sqlite3_errmsg(_db));
        if (!sqlite3_get_autocommit(_db))
            sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw PreferencesError(QStringLiteral("Cannot open the preferences store %1: %2")
                                   .arg(QDir::toNativeSeparators(_filePath), reason)
                                   .toStdString());
    }
}

SqlitePreferencesStore::Statement SqlitePreferencesStore::_prepare(const char *sql)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v3(_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
        _fail(QStringLiteral("Cannot open the preferences store"));
    return Statement(statement);
}

void SqlitePreferencesStore::_bindText(sqlite3_stmt *statement, int index, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    if (sqlite3_bind_text64(statement, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT,
                            SQLITE_UTF8)
        != SQLITE_OK)
        _fail(QStringLiteral("Cannot use the preferences store"));
}

void SqlitePreferencesStore::_stepDone(sqlite3_stmt *statement, const QString &what)
{
    if (sqlite3_step(statement) != SQLITE_DONE)
        _fail(what);
}

std::optional<QString> SqlitePreferencesStore::getString(const QString &key)
{
    StatementUse use(_selectValue.get());
    _bindText(_selectValue.get(), 1, key);
    const int stepped = sqlite3_step(_selectValue.get());
    if (stepped == SQLITE_DONE)
        return std::nullopt;
    if (stepped != SQLITE_ROW)
        _fail(QStringLiteral("Cannot read \"%1\" from the preferences store").arg(key));
    if (sqlite3_column_type(_selectValue.get(), 0) != SQLITE_TEXT)
        throw PreferencesError(QStringLiteral("The preference \"%1\" holds an integer, not a text").arg(key).toStdString());
    return columnText(_selectValue.get(), 0);
}

std::optional<qint64> SqlitePreferencesStore::getInt(const QString &key)
{
    StatementUse use(_selectValue.get());
    _bindText(_selectValue.get(), 1, key);
    const int stepped = sqlite3_step(_selectValue.get());
    if (stepped == SQLITE_DONE)
        return std::nullopt;
    if (stepped != SQLITE_ROW)
        _fail(QStringLiteral("Cannot read \"%1\" from the preferences store").arg(key));
    if (sqlite3_column_type(_selectValue.get(), 0) != SQLITE_INTEGER)
        throw PreferencesError(QStringLiteral("The preference \"%1\" holds a text, not an integer").arg(key).toStdString());
    return sqlite3_column_int64(_selectValue.get(), 0);
}

void SqlitePreferencesStore::setString(const QString &key, const QString &value)
{
    StatementUse use(_upsertValue.get());
    _bindText(_upsertValue.get(), 1, key);
    _bindText(_upsertValue.get(), 2, value);
    _stepDone(_upsertValue.get(), QStringLiteral("Cannot write \"%1\" to the preferences store").arg(key));
}

void SqlitePreferencesStore::setInt(const QString &key, qint64 value)
{
    StatementUse use(_upsertValue.get());
    _bindText(_upsertValue.get(), 1, key);
    sqlite3_bind_int64(_upsertValue.get(), 2, value);
    _stepDone(_upsertValue.get(), QStringLiteral("Cannot write \"%1\" to the preferences store").arg(key));
}

void SqlitePreferencesStore::remove(const QString &key)
{
    StatementUse use(_deleteValue.get());
    _bindText(_deleteValue.get(), 1, key);
    _stepDone(_deleteValue.get(), QStringLiteral("Cannot remove \"%1\" from the preferences store").arg(key));
}

std::optional<QString> SqlitePreferencesStore::getCachedAnswer(const QString &orderId)
{
    StatementUse use(_selectAnswer.get());
    _bindText(_selectAnswer.get(), 1, orderId);
    const int stepped = sqlite3_step(_selectAnswer.get());
    if (stepped == SQLITE_DONE)
        return std::nullopt;
    if (stepped != SQLITE_ROW)
        _fail(QStringLiteral("Cannot read the cached answer of order %1 from the preferences store").arg(orderId));
    return columnText(_selectAnswer.get(), 0);
}

void SqlitePreferencesStore::setCachedAnswer(const QString &orderId, const QString &json)
{
    StatementUse use(_upsertAnswer.get());
    _bindText(_upsertAnswer.get(), 1, orderId);
    _bindText(_upsertAnswer.get(), 2, json);
    _stepDone(_upsertAnswer.get(),
              QStringLiteral("Cannot write the cached answer of order %1 to the preferences store").arg(orderId));
}
