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
        _close();
        throw;
    }
}

SqlitePreferencesStore::~SqlitePreferencesStore()
{
    _close();
}

void SqlitePreferencesStore::_close()
{
    // The connection closes only once its statements are finalised.
    for (Statement *statement : {&_selectValue, &_upsertValue, &_deleteValue, &_selectAnswer, &_upsertAnswer})
        statement->reset();
    sqlite3_close(_db);
    _db = nullptr;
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

void SqlitePreferencesStore::_write(sqlite3_stmt *statement, const QString &key, const PreferenceValue &value,
                                    const char *failure)
{
    StatementUse use(statement);
    _bindText(statement, 1, key);
    if (const auto *text = std::get_if<QString>(&value))
        _bindText(statement, 2, *text);
    else if (const auto *number = std::get_if<qint64>(&value))
        sqlite3_bind_int64(statement, 2, *number);
    if (sqlite3_step(statement) != SQLITE_DONE)
        _fail(QString::fromLatin1(failure).arg(key));
}

PreferenceValue SqlitePreferencesStore::_read(sqlite3_stmt *statement, const QString &key,
                                                            const char *failure)
{
    StatementUse use(statement);
    _bindText(statement, 1, key);
    const int stepped = sqlite3_step(statement);
    if (stepped == SQLITE_DONE)
        return std::monostate();
    if (stepped != SQLITE_ROW)
        _fail(QString::fromLatin1(failure).arg(key));
    if (sqlite3_column_type(statement, 0) == SQLITE_INTEGER)
        return qint64(sqlite3_column_int64(statement, 0));
    return columnText(statement, 0);
}

std::optional<QString> SqlitePreferencesStore::getString(const QString &key)
{
    return preferenceOfKind<QString>(
        _read(_selectValue.get(), key, "Cannot read \"%1\" from the preferences store"), key);
}

std::optional<qint64> SqlitePreferencesStore::getInt(const QString &key)
{
    return preferenceOfKind<qint64>(_read(_selectValue.get(), key, "Cannot read \"%1\" from the preferences store"),
                                    key);
}

void SqlitePreferencesStore::setString(const QString &key, const QString &value)
{
    _write(_upsertValue.get(), key, value, "Cannot write \"%1\" to the preferences store");
}

void SqlitePreferencesStore::setInt(const QString &key, qint64 value)
{
    _write(_upsertValue.get(), key, value, "Cannot write \"%1\" to the preferences store");
}

void SqlitePreferencesStore::remove(const QString &key)
{
    _write(_deleteValue.get(), key, std::monostate(), "Cannot remove \"%1\" from the preferences store");
}

std::optional<QString> SqlitePreferencesStore::getCachedAnswer(const QString &orderId)
{
    return preferenceOfKind<QString>(
        _read(_selectAnswer.get(), orderId, "Cannot read the cached answer of order %1 from the preferences store"),
        orderId);
}

void SqlitePreferencesStore::setCachedAnswer(const QString &orderId, const QString &json)
{
    _write(_upsertAnswer.get(), orderId, json, "Cannot write the cached answer of order %1 to the preferences store");
}
