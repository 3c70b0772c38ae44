#include "sqlite_preferences_store.h"

#include "owner_only_folder.h"
#include "platform_logging.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>

#include <sqlite3.h>

#include <algorithm>

namespace {

// Bumped when the tables change; a newer file than this build knows is refused.
constexpr int schemaVersion = 1;

// Only another program can hold the store's lock (one copy of this one runs at a time), and it may
// hold it for good; every call is made on the window's thread, so none waits longer than this.
constexpr int busyTimeoutMs = 100;
// A claim is made off the window's thread (the daily check), where checks running at once take
// their turns at it: each holds the lock for a moment only.
constexpr int claimTimeoutMs = 3000;

// Opens an empty store in memory: what a run gets when the file is locked even for reading.
constexpr char inMemory[] = ":memory:";

// Also made again, empty, when SQLite reports it damaged.
constexpr char answerTable[] = "CREATE TABLE IF NOT EXISTS payment_check_answer ("
                               "  order_id TEXT PRIMARY KEY NOT NULL,"
                               "  answer TEXT NOT NULL"
                               ") WITHOUT ROWID;";

// SQLite keeps the -wal and -shm beside the file; the latest commits may live only in the -wal.
const QStringList companionSuffixes = {QStringLiteral("-wal"), QStringLiteral("-shm")};

constexpr QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions beyondOwner = QFile::ExeOwner | QFile::ReadGroup | QFile::WriteGroup |
                                           QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther |
                                           QFile::ExeOther;

// A failure SQLite reported, with its primary result code, so that a damaged file can be told
// from a locked or full one.
class SqliteFailure : public PreferencesError {
public:
    SqliteFailure(const QString &what, int code)
        : PreferencesError(what.toStdString(), code == SQLITE_FULL), _code(code)
    {
    }
    bool isCorruption() const { return _code == SQLITE_CORRUPT; }
    bool isDamage() const { return _code == SQLITE_CORRUPT || _code == SQLITE_NOTADB; }
    bool isLocked() const { return _code == SQLITE_BUSY || _code == SQLITE_LOCKED; }

private:
    int _code;
};

// Resets a statement when a use of it ends, however it ends.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt *statement) : _statement(statement) {}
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

// The file holds the user's name, phone and orders. SQLite would create it with the umask's
// permissions; its -wal and -shm copy the file's, so they follow.
void keepOwnerOnly(const QString &filePath)
{
    if (!QFileInfo::exists(filePath)) {
        // An empty file is a new database to SQLite. When it cannot be made, SQLite's own attempt
        // says why.
        QFile file(filePath);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly))
            file.close();
    }
    for (const QString &suffix : QStringList{QString()} + companionSuffixes) {
        const QString path = filePath + suffix;
        const QFileInfo info(path);
        if (!info.isFile() || !(info.permissions() & beyondOwner))
            continue;
        // Only taken away: a file the user made read-only stays so.
        if (!QFile::setPermissions(path, info.permissions() & ownerOnly))
            qCWarning(lcStore).noquote() << QStringLiteral("Cannot make %1 private to its owner")
                                                .arg(QDir::toNativeSeparators(path));
    }
}

// Renames the damaged file and its companions to a free name beside it and returns that name.
QString moveAside(const QString &filePath)
{
    const QString stamped =
        QStringLiteral("%1.damaged-%2")
            .arg(filePath,
                 QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    const auto taken = [](const QString &path) {
        return QFileInfo::exists(path) ||
               std::any_of(companionSuffixes.begin(), companionSuffixes.end(),
                           [&](const QString &suffix) { return QFileInfo::exists(path + suffix); });
    };
    QString aside = stamped;
    for (int n = 2; taken(aside); ++n)
        aside = QStringLiteral("%1-%2").arg(stamped).arg(n);

    const auto move = [&](const QString &from, const QString &to) {
        if (!QFile::rename(from, to))
            throw PreferencesError(
                QStringLiteral("Cannot move the damaged preferences store %1 to %2")
                    .arg(QDir::toNativeSeparators(from), QDir::toNativeSeparators(to))
                    .toStdString());
    };
    move(filePath, aside);
    // Left behind, they would be deleted by the fresh store's first open.
    for (const QString &suffix : companionSuffixes) {
        if (QFileInfo::exists(filePath + suffix))
            move(filePath + suffix, aside + suffix);
    }
    return aside;
}

} // namespace

void SqlitePreferencesStore::StatementDeleter::operator()(sqlite3_stmt *statement) const
{
    sqlite3_finalize(statement);
}

SqlitePreferencesStore::SqlitePreferencesStore(const QString &filePath, Durability durability)
    : _filePath(filePath), _durability(durability), _commitSync(durability)
{
    const bool inFile = filePath != QLatin1String(inMemory);
    if (inFile)
        keepOwnerOnly(filePath);
    const QByteArray path = QFile::encodeName(filePath);
    const int opened = sqlite3_open_v2(path.constData(), &_db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    try {
        if (opened != SQLITE_OK)
            _fail(QStringLiteral("Cannot open the preferences store"));
        // SQLite quietly opens a write-protected file read-only; every later set would fail.
        if (sqlite3_db_readonly(_db, "main") == 1)
            throw PreferencesError(
                QStringLiteral("Cannot open the preferences store %1: the file is not writable")
                    .arg(QDir::toNativeSeparators(_filePath))
                    .toStdString());
        sqlite3_extended_result_codes(_db, 1);
        sqlite3_busy_timeout(_db, busyTimeoutMs);

        auto journal = _prepare("PRAGMA journal_mode=WAL");
        if (inFile &&
            (sqlite3_step(journal.get()) != SQLITE_ROW ||
             qstricmp(reinterpret_cast<const char *>(sqlite3_column_text(journal.get(), 0)),
                      "wal") != 0))
            _fail(QStringLiteral("Cannot switch the preferences store to write-ahead logging"));
        journal.reset();
        _execute(durability == Durability::Full ? "PRAGMA synchronous=FULL"
                                                : "PRAGMA synchronous=NORMAL");

        auto version = _prepare("PRAGMA user_version");
        if (sqlite3_step(version.get()) != SQLITE_ROW)
            _fail(QStringLiteral("Cannot read the preferences store"));
        const int storedVersion = sqlite3_column_int(version.get(), 0);
        version.reset();
        if (storedVersion > schemaVersion)
            throw PreferencesError(
                QStringLiteral(
                    "Cannot open the preferences store %1: it was written by a newer version (%2)")
                    .arg(QDir::toNativeSeparators(_filePath))
                    .arg(storedVersion)
                    .toStdString());
        if (storedVersion < schemaVersion) {
            // The value column has no declared type, so SQLite keeps each value's own kind
            // (a text "42" stays a text).
            const QByteArray tables =
                QByteArray("BEGIN IMMEDIATE;"
                           "CREATE TABLE IF NOT EXISTS preference ("
                           "  key TEXT PRIMARY KEY NOT NULL,"
                           "  value NOT NULL CHECK (typeof(value) IN ('text', 'integer'))"
                           ") WITHOUT ROWID;") +
                answerTable + "PRAGMA user_version=1; COMMIT;";
            _execute(tables.constData());
        }
        _checkProgramKeys();

        _selectValue = _prepare("SELECT value FROM preference WHERE key = ?1");
        _upsertValue = _prepare("INSERT INTO preference (key, value) VALUES (?1, ?2)"
                                " ON CONFLICT (key) DO UPDATE SET value = excluded.value");
        _deleteValue = _prepare("DELETE FROM preference WHERE key = ?1");
        _selectAnswer = _prepare("SELECT answer FROM payment_check_answer WHERE order_id = ?1");
        _upsertAnswer =
            _prepare("INSERT INTO payment_check_answer (order_id, answer) VALUES (?1, ?2)"
                     " ON CONFLICT (order_id) DO UPDATE SET answer = excluded.answer");
    } catch (...) {
        // Closing would move the log into a file that may be damaged, and delete the log: the file
        // and its -wal and -shm stay as they were found.
        if (_db)
            sqlite3_db_config(_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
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
    for (Statement *statement :
         {&_selectValue, &_upsertValue, &_deleteValue, &_selectAnswer, &_upsertAnswer})
        statement->reset();
    sqlite3_close(_db);
    _db = nullptr;
}

QString SqlitePreferencesStore::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/preferences.sqlite3");
}

SqlitePreferencesStore::OpenedStore SqlitePreferencesStore::open(const QString &filePath)
{
    const QString folder = QFileInfo(filePath).absolutePath();
    if (!makeOwnerOnlyFolder(folder))
        throw PreferencesError(
            QStringLiteral("Cannot open the preferences store %1: cannot create the folder %2")
                .arg(QDir::toNativeSeparators(filePath), QDir::toNativeSeparators(folder))
                .toStdString());
    try {
        auto store = std::make_shared<SqlitePreferencesStore>(filePath);
        const bool locked = store->_lockedByAnother();
        if (locked)
            qCWarning(lcStore).noquote()
                << QStringLiteral("The preferences store %1 is locked by another program: what it "
                                  "holds is used, but changes may not be kept")
                       .arg(QDir::toNativeSeparators(filePath));
        return {std::move(store), QString(), locked, QString()};
    } catch (const SqliteFailure &failure) {
        if (failure.isLocked()) {
            // Not even readable: the run starts from the defaults and keeps them in memory.
            qCWarning(lcStore).noquote()
                << QStringLiteral("%1; the program starts from the defaults, and changes are not "
                                  "kept")
                       .arg(QString::fromStdString(failure.what()));
            return {std::make_shared<SqlitePreferencesStore>(QString::fromLatin1(inMemory)),
                    QString(), true, QString::fromStdString(failure.what())};
        }
        // Without this the program would stop at every start; the copy stays for a closer look.
        if (!failure.isDamage())
            throw;
        const QString aside = moveAside(filePath);
        qCWarning(lcStore).noquote()
            << QStringLiteral("%1; it was moved to %2 and a fresh store created")
                   .arg(QString::fromStdString(failure.what()), QDir::toNativeSeparators(aside));
        return {std::make_shared<SqlitePreferencesStore>(filePath), aside, false, QString()};
    }
}

bool SqlitePreferencesStore::_lockedByAnother()
{
    // Asked without waiting: a lock held now is what matters, not one a moment later.
    sqlite3_busy_timeout(_db, 0);
    const int begun = sqlite3_exec(_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (begun == SQLITE_OK)
        sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(_db, busyTimeoutMs);
    const int code = begun & 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

void SqlitePreferencesStore::_checkProgramKeys()
{
    // A damaged page under the program's keys would stop every start-up at the first read. The
    // answer table is left out: it is mended where it is used.
    auto check = _prepare("PRAGMA quick_check(preference)");
    if (sqlite3_step(check.get()) != SQLITE_ROW)
        _fail(QStringLiteral("Cannot open the preferences store"));
    const QString verdict = columnText(check.get(), 0);
    if (verdict != QLatin1String("ok"))
        throw SqliteFailure(QStringLiteral("Cannot open the preferences store %1: %2")
                                .arg(QDir::toNativeSeparators(_filePath), verdict),
                            SQLITE_CORRUPT);
}

void SqlitePreferencesStore::_fail(const QString &what) const
{
    if (!_db)
        throw SqliteFailure(
            QStringLiteral("%1 %2: out of memory").arg(what, QDir::toNativeSeparators(_filePath)),
            SQLITE_NOMEM);
    const QString reason = QString::fromUtf8(sqlite3_errmsg(_db));
    throw SqliteFailure(
        QStringLiteral("%1 %2: %3").arg(what, QDir::toNativeSeparators(_filePath), reason),
        sqlite3_errcode(_db) & 0xff);
}

void SqlitePreferencesStore::_syncCommits(Durability durability)
{
    if (durability == _commitSync)
        return;
    const char *sql =
        durability == Durability::Full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL";
    if (sqlite3_exec(_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        _fail(QStringLiteral("Cannot use the preferences store"));
    _commitSync = durability;
}

void SqlitePreferencesStore::_execute(const char *sql)
{
    if (sqlite3_exec(_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        const QString reason = QString::fromUtf8(sqlite3_errmsg(_db));
        const int code = sqlite3_errcode(_db) & 0xff;
        if (!sqlite3_get_autocommit(_db))
            sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw SqliteFailure(QStringLiteral("Cannot open the preferences store %1: %2")
                                .arg(QDir::toNativeSeparators(_filePath), reason),
                            code);
    }
}

SqlitePreferencesStore::Statement SqlitePreferencesStore::_prepare(const char *sql)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v3(_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
        SQLITE_OK)
        _fail(QStringLiteral("Cannot open the preferences store"));
    return Statement(statement);
}

void SqlitePreferencesStore::_bindText(sqlite3_stmt *statement, int index, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    if (sqlite3_bind_text64(statement, index, utf8.constData(), sqlite3_uint64(utf8.size()),
                            SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
        _fail(QStringLiteral("Cannot use the preferences store"));
}

void SqlitePreferencesStore::_write(sqlite3_stmt *statement, const QString &key,
                                    const PreferenceValue &value, const char *failure)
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
    return preferenceOfKind<qint64>(
        _read(_selectValue.get(), key, "Cannot read \"%1\" from the preferences store"), key);
}

bool SqlitePreferencesStore::_holds(const QString &key, const PreferenceValue &value)
{
    // Rewriting a value as it is would wait on a store another program has locked, and sync the
    // disk for nothing.
    return _read(_selectValue.get(), key, "Cannot read \"%1\" from the preferences store") == value;
}

void SqlitePreferencesStore::setString(const QString &key, const QString &value)
{
    if (_holds(key, value))
        return;
    _syncCommits(_durability);
    _write(_upsertValue.get(), key, value, "Cannot write \"%1\" to the preferences store");
}

void SqlitePreferencesStore::setInt(const QString &key, qint64 value)
{
    if (_holds(key, value))
        return;
    _syncCommits(_durability);
    _write(_upsertValue.get(), key, value, "Cannot write \"%1\" to the preferences store");
}

void SqlitePreferencesStore::remove(const QString &key)
{
    if (_holds(key, std::monostate()))
        return;
    _syncCommits(_durability);
    _write(_deleteValue.get(), key, std::monostate(),
           "Cannot remove \"%1\" from the preferences store");
}

bool SqlitePreferencesStore::claim(const QString &key, const QString &value,
                                   const QStringList &takenBy)
{
    _syncCommits(_durability);
    sqlite3_busy_timeout(_db, claimTimeoutMs);
    const auto waitAsBefore = qScopeGuard([this] { sqlite3_busy_timeout(_db, busyTimeoutMs); });
    // The write lock from the start: two claims reading at once would both find the key free.
    if (sqlite3_exec(_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        _fail(QStringLiteral("Cannot claim \"%1\" in the preferences store").arg(key));
    try {
        for (const QString &held : QStringList{key} + takenBy) {
            const PreferenceValue stored =
                _read(_selectValue.get(), held, "Cannot read \"%1\" from the preferences store");
            if (!std::holds_alternative<std::monostate>(stored)) {
                sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
                return false;
            }
        }
        _write(_upsertValue.get(), key, value, "Cannot write \"%1\" to the preferences store");
        if (sqlite3_exec(_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            _fail(QStringLiteral("Cannot claim \"%1\" in the preferences store").arg(key));
    } catch (...) {
        if (!sqlite3_get_autocommit(_db))
            sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    return true;
}

std::optional<QString> SqlitePreferencesStore::getCachedAnswer(const QString &orderId)
{
    if (_answers == AnswerTable::Unused)
        return std::nullopt;
    try {
        return preferenceOfKind<QString>(
            _read(_selectAnswer.get(), orderId,
                  "Cannot read the cached answer of order %1 from the preferences store"),
            orderId);
    } catch (const SqliteFailure &failure) {
        if (!failure.isCorruption())
            throw;
        _dropDamagedAnswers(QString::fromStdString(failure.what()));
        return std::nullopt;
    }
}

void SqlitePreferencesStore::setCachedAnswer(const QString &orderId, const QString &json)
{
    if (_answerWritesStopped)
        return;
    // A sync of the log at each answer was most of a check run's time.
    _syncCommits(Durability::Normal);
    // Ends after at most one rebuild: damage found again leaves the table unused.
    while (_answers != AnswerTable::Unused) {
        try {
            _write(_upsertAnswer.get(), orderId, json,
                   "Cannot write the cached answer of order %1 to the preferences store");
            return;
        } catch (const SqliteFailure &failure) {
            if (failure.isLocked()) {
                // Each later answer would wait for the lock in turn, for nothing but the cache.
                _answerWritesStopped = true;
                qCWarning(lcStore).noquote()
                    << QStringLiteral("%1; answers are not cached for the rest of the run")
                           .arg(QString::fromStdString(failure.what()));
                return;
            }
            if (!failure.isCorruption())
                throw;
            _dropDamagedAnswers(QString::fromStdString(failure.what()));
        }
    }
}

void SqlitePreferencesStore::_dropDamagedAnswers(const QString &reason)
{
    // The answers are only a cache, worth a few calls to the service; failing on them would fail
    // every check run. Damage found after a rebuild lies elsewhere in the file, where another
    // rebuild would not reach it.
    const bool rebuilt = _answers == AnswerTable::AsOpened && _rebuildAnswers();
    _answers = rebuilt ? AnswerTable::Rebuilt : AnswerTable::Unused;
    qCWarning(lcStore).noquote()
        << (rebuilt ? QStringLiteral("%1; the cached answers were cleared")
                    : QStringLiteral("%1; cached answers are not used for the rest of the run"))
               .arg(reason);
}

bool SqlitePreferencesStore::_rebuildAnswers()
{
    // DROP walks every page of the table and fails on a garbled one. Renaming touches only the
    // schema; the damaged table then stays in the file, unused.
    const QByteArray damagedName =
        "payment_check_answer_damaged_" +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1();
    const QByteArray attempts[] = {
        QByteArray("BEGIN IMMEDIATE; DROP TABLE payment_check_answer;") + answerTable + "COMMIT;",
        "BEGIN IMMEDIATE; ALTER TABLE payment_check_answer RENAME TO " + damagedName + ";" +
            answerTable + "COMMIT;",
    };
    for (const QByteArray &sql : attempts) {
        if (sqlite3_exec(_db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK)
            return true;
        if (!sqlite3_get_autocommit(_db))
            sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    return false;
}
