/*
 * Tests SqlitePreferencesStore by opening it on files in a QTemporaryDir and checking what it
 * keeps, reports and refuses. The helpers in the anonymous namespace build realistic stores, then
 * damage them by writing seeded random bytes at page offsets. Those offsets come from the
 * database's own page size and schema root pages, read through a separate raw SQLite connection.
 * The same kind of raw connection also holds locks against the store. SyncCounter swaps in a copy
 * of SQLite's default VFS whose files count their xSync calls. main doubles as a child-process
 * entry: given the write-then-kill flag it writes, then kills itself, so a test can reopen the
 * file after an abrupt death.
 */
#include "recorded_warnings.h"
#include "sqlite_preferences_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <memory>

// Flag that makes main run runWriteThenKill instead of the suite; tests pass it to a child started
// from this same executable.
const QString writeThenKill = QStringLiteral("--write-then-kill");
// Each character takes three bytes in UTF-8, so the text is 6144 bytes, checking that long
// non-ASCII values come back whole.
const QString longText = QString(2048, u'ộ');

namespace {

// Runs in a child process: writes, then dies before anything could flush or close the file.
int runWriteThenKill(const QString &path)
{
    SqlitePreferencesStore store(path);
    store.setString(QStringLiteral("tessomar_config"), QStringLiteral("{\"flavor\":\"prod\"}"));
    store.setInt(QStringLiteral("_version"), 11);
    store.setCachedAnswer(QStringLiteral("E-1"), longText);
    store.setString(QStringLiteral("_deviceName"), QStringLiteral("Iphone 7"));
    // SIGKILL cannot be caught, so no destructor runs and the store's connection is never closed;
    // the parent sees QProcess::CrashExit, and only what the set calls themselves put on disk can
    // be read back.
    std::raise(SIGKILL);
    return 1;
}

// The value given to tessomar_config across tests; comparisons against it check that the JSON,
// including its non-ASCII characters, comes back unchanged.
const QString sessionRecord =
    QStringLiteral("{\"phone\":\"0901234567\",\"name\":\"Nguyễn Văn A\"}");
const QString newAnswer = QStringLiteral("{\"data\":\"new\"}");

using RawConnection = std::unique_ptr<sqlite3, decltype(&sqlite3_close)>;

// A connection of the test's own, beside the store's.
RawConnection rawConnection(const QString &path)
{
    sqlite3 *db = nullptr;
    // Without SQLITE_OPEN_CREATE the file must already exist. sqlite3_close runs when the
    // RawConnection leaves scope, which also ends any transaction and lock the test took through
    // it.
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    return RawConnection(db, &sqlite3_close);
}

bool execute(sqlite3 *db, const char *sql)
{
    // True only for SQLITE_OK, and the error text is dropped. The SQL may hold several statements
    // separated by semicolons, as the locking rows below do.
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// A store used for a while: the program's keys and enough cached answers to fill pages of their
// own. Closing it moves the log into the file.
bool fillStore(const QString &path)
{
    SqlitePreferencesStore store(path);
    store.setString(QStringLiteral("tessomar_config"), sessionRecord);
    store.setInt(QStringLiteral("_version"), 10);
    // The recursive CTE counts i from 1 to 300, inserting 'E-1' to 'E-300' straight into
    // payment_check_answer, behind the store's back. For example, i = 7 gives key 'E-7' with value
    // {"data":7,"note":"0…0"}, where the note is hex(zeroblob(150)), 300 zeros. Roughly 100 KB of
    // rows fill many pages. The INSERT has no column list, so the table must have exactly two
    // columns. The temporary connection closes at the end of the statement, before the store does.
    return execute(
        rawConnection(path).get(),
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
        " INSERT INTO payment_check_answer"
        " SELECT 'E-' || i, printf('{\"data\":%d,\"note\":\"%s\"}', i, hex(zeroblob(150)))"
        " FROM n");
}

// Bytes SQLite cannot read as a page; the same ones for the same seed.
QByteArray garbage(int size, quint32 seed = 1)
{
    // A fixed seed gives the same sequence each time, so tests can rebuild the expected bytes by
    // calling again with that seed. Seeds 1, 2 and 3 give the different contents used below.
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file yields an empty array, so comparing it with expected bytes
    // fails instead of throwing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // WriteOnly truncates an existing file; true only when every byte was written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool overwrite(const QString &path, qint64 offset, const QByteArray &bytes)
{
    QFile file(path);
    // ReadWrite leaves the rest of the file as it was, so only bytes from offset to offset + size
    // change.
    return file.open(QIODevice::ReadWrite) && file.seek(offset) &&
           file.write(bytes) == bytes.size();
}

int pageSize(const QString &path)
{
    RawConnection db = rawConnection(path);
    sqlite3_stmt *statement = nullptr;
    // Each call opens its own connection. The result is 0 when the statement yields no row, and
    // garbleTable refuses to write in that case.
    sqlite3_prepare_v2(db.get(), "PRAGMA page_size", -1, &statement, nullptr);
    const int size = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : 0;
    sqlite3_finalize(statement);
    return size;
}

// Overwrites the first page of `table` (the root of its tree) with garbage.
bool garbleTable(const QString &path, const char *table)
{
    // sqlite_master gives each table's root page number, counted from 1.
    int rootPage = 0;
    {
        RawConnection db = rawConnection(path);
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db.get(), "SELECT rootpage FROM sqlite_master WHERE name = ?1", -1,
                           &statement, nullptr);
        sqlite3_bind_text(statement, 1, table, -1, SQLITE_STATIC);
        if (sqlite3_step(statement) == SQLITE_ROW)
            rootPage = sqlite3_column_int(statement, 0);
        // The block closes this connection before the file is written.
        sqlite3_finalize(statement);
    }
    const int size = pageSize(path);
    // Page n starts at byte (n - 1) * size; with 4096-byte pages, root page 3 is overwritten from
    // byte 8192 to 12287. 0 means the table was not found, and page 1 is refused because it holds
    // the header and schema.
    return rootPage > 1 && size > 0 && overwrite(path, qint64(rootPage - 1) * size, garbage(size));
}

int modeOf(const QString &path)
{
    struct stat info {};
    // Masking with 07777 drops the file-type bits, so the result compares directly with 0600 or
    // 0700; -1 when stat fails, as for a missing path.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// While it lives, the default file system of SQLite is the usual one with its syncs counted.
class SyncCounter {
public:
    SyncCounter()
    {
        // A null name gives the current default VFS.
        _base = sqlite3_vfs_find(nullptr);
        // The whole struct is copied, so every method except xOpen behaves exactly as the base
        // one.
        _counting = *_base;
        _counting.zName = "sync-counter";
        _counting.xOpen = &open;
        // The second argument makes this the default, so connections opened afterwards, including
        // the store's, use it; a counter must therefore exist before the store is opened.
        sqlite3_vfs_register(&_counting, 1);
    }
    ~SyncCounter()
    {
        // Making the base the default again before unregistering keeps the default from passing to
        // some other registered VFS once the counting one is gone.
        sqlite3_vfs_register(_base, 1);
        sqlite3_vfs_unregister(&_counting);
    }
    SyncCounter(const SyncCounter &) = delete;
    SyncCounter &operator=(const SyncCounter &) = delete;

    // Cumulative for the process and never reset, so tests compare the value before and after a
    // call, not an absolute count.
    static int syncs() { return _syncs; }

private:
    // The file system gives the database and its log different methods: each gets a counting
    // copy, kept for the process since open files point at it.
    static int open(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *outFlags)
    {
        // The base open fills in the file, including its pMethods; when the open fails that
        // pointer stays null and nothing is wrapped.
        const int opened = _base->xOpen(_base, name, file, flags, outFlags);
        if (file->pMethods) {
            // Keyed by the base method table, so each distinct table is copied once and reused by
            // later opens, such as a store reopened in the same test.
            std::unique_ptr<sqlite3_io_methods> &counting = _counted[file->pMethods];
            if (!counting) {
                counting = std::make_unique<sqlite3_io_methods>(*file->pMethods);
                counting->xSync = &sync;
                // The reverse map lets sync find the base xSync from the file alone.
                _original[counting.get()] = file->pMethods;
            }
            file->pMethods = counting.get();
        }
        return opened;
    }

    static int sync(sqlite3_file *file, int flags)
    {
        ++_syncs;
        // Every sync is counted, whether for the database or its log, before being passed on with
        // its flags unchanged.
        return _original.at(file->pMethods)->xSync(file, flags);
    }

    inline static sqlite3_vfs *_base = nullptr;
    inline static sqlite3_vfs _counting{};
    inline static std::map<const sqlite3_io_methods *, std::unique_ptr<sqlite3_io_methods>>
        _counted;
    inline static std::map<const sqlite3_io_methods *, const sqlite3_io_methods *> _original;
    // Incremented only by sync; the destructor does not reset it.
    inline static int _syncs = 0;
};

// Every kind except NotADatabase starts from a store filled by fillStore.
enum class Damage { NotADatabase, GarbledHeader, GarbledSchemaPage, Truncated, GarbledProgramKeys };

bool makeDamagedStore(const QString &path, Damage damage)
{
    if (damage == Damage::NotADatabase)
        return writeFile(path, QByteArray("tessomar_config=1\n").repeated(100));
    if (!fillStore(path))
        return false;
    const int size = pageSize(path);
    switch (damage) {
    case Damage::GarbledHeader:
        // The first 100 bytes are the database header.
        return overwrite(path, 0, garbage(100));
    case Damage::GarbledSchemaPage:
        // The rest of page 1, the schema's tree, is garbled while the header stays intact; with
        // 4096-byte pages that is bytes 100 to 4095.
        return overwrite(path, 100, garbage(size - 100));
    case Damage::Truncated:
        // Cuts the file to its first two pages, far short of the pages the 300 answers filled.
        return QFile::resize(path, 2 * size);
    case Damage::GarbledProgramKeys:
        // The table named preference, which the damage name ties to the program's keys.
        return garbleTable(path, "preference");
    // Handled before the store is filled; listed so that the switch names every enumerator.
    case Damage::NotADatabase:
        break;
    }
    return false;
}

} // namespace

// Lets Damage be used as a QTest data column and fetched with QFETCH.
Q_DECLARE_METATYPE(Damage)

class TestPreferencesStore : public QObject {
    Q_OBJECT

    QTemporaryDir _folder;
    QString _path; // a name of its own for each test and row
    // Incremented in init for every test and row alike, so file names never repeat within a run;
    // for example, the third run overall of removedKeyIsGone would use removedKeyIsGone-3.sqlite3.
    int _runs = 0;

    // Files beside _path named like a moved-aside copy, "<name>.damaged-*"; an empty list means
    // nothing was moved aside.
    QStringList damagedCopies() const
    {
        return QDir(_folder.path())
            .entryList({QFileInfo(_path).fileName() + QStringLiteral(".damaged-*")}, QDir::Files);
    }

private slots:
    // Set once for the process before any test makes a file, so the mode checks see what the store
    // chose, not a stricter inherited mask.
    void initTestCase()
    {
        // As on a usual desktop: files made without explicit permissions are readable by all.
        ::umask(022);
    }

    void init()
    {
        QVERIFY(_folder.isValid());
        // The QTemporaryDir and everything in it are removed when the test object is destroyed.
        _path = _folder.filePath(QStringLiteral("%1-%2.sqlite3")
                                     .arg(QString::fromLatin1(QTest::currentTestFunction()))
                                     .arg(++_runs));
    }

    void valuesSurviveReopening_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("text") << "tessomar_config"
                              << QVariant(QStringLiteral("{\"phone\":\"0901234567\"}"));
        QTest::newRow("Vietnamese text")
            << "_deviceName" << QVariant(QStringLiteral("Điện thoại của tôi"));
        QTest::newRow("empty text") << "empty" << QVariant(QStringLiteral(""));
        QTest::newRow("long text") << "long" << QVariant(longText);
        // Quotes and SQL comment markers in both key and value must come back as literal text.
        QTest::newRow("text that looks like SQL")
            << "x'; DROP TABLE preference; --"
            << QVariant(QStringLiteral("'); DELETE FROM preference; --"));
        QTest::newRow("integer") << "_version" << QVariant(qint64(10));
        QTest::newRow("negative integer") << "negative" << QVariant(qint64(-42));
        // 9223372036854775807 checks that all 64 bits are kept, without truncation or conversion
        // through a floating-point value.
        QTest::newRow("largest integer") << "large" << QVariant(std::numeric_limits<qint64>::max());
    }

    void valuesSurviveReopening()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        {
            SqlitePreferencesStore store(_path);
            // An earlier value of the other kind is replaced, kind included.
            if (value.typeId() == QMetaType::QString)
                store.setInt(key, 1);
            else
                store.setString(key, QStringLiteral("1"));
            // For the "integer" row, the key first holds the text "1", then the integer 10, so
            // reading it as an integer must succeed.
            if (value.typeId() == QMetaType::QString)
                store.setString(key, value.toString());
            else
                store.setInt(key, value.toLongLong());
        }
        // The inner block has already destroyed the first store, so this reads what reached the
        // file.
        SqlitePreferencesStore reopened(_path);
        if (value.typeId() == QMetaType::QString)
            QCOMPARE(reopened.getString(key), value.toString());
        else
            QCOMPARE(reopened.getInt(key), value.toLongLong());
        // A missing key reads as nullopt for both kinds, with no exception.
        QCOMPARE(reopened.getString(QStringLiteral("absent")), std::nullopt);
        QCOMPARE(reopened.getInt(QStringLiteral("absent")), std::nullopt);
    }

    void removedKeyIsGone()
    {
        SqlitePreferencesStore store(_path);
        store.setString(QStringLiteral("a"), QStringLiteral("x"));
        store.setInt(QStringLiteral("b"), 1);
        store.remove(QStringLiteral("a"));
        // Removing a key that was never stored is expected to pass without error.
        store.remove(QStringLiteral("never stored"));
        QCOMPARE(store.getString(QStringLiteral("a")), std::nullopt);
        // Removing one key leaves the others.
        QCOMPARE(store.getInt(QStringLiteral("b")), 1);
    }

    void readingTheOtherKindFails_data()
    {
        QTest::addColumn<bool>("storeText");
        QTest::addColumn<QString>("expectedMessage");
        QTest::newRow("text read as an integer")
            << true << "The preference \"_version\" holds a text, not an integer";
        QTest::newRow("integer read as a text")
            << false << "The preference \"_version\" holds an integer, not a text";
    }

    void readingTheOtherKindFails()
    {
        QFETCH(bool, storeText);
        QFETCH(QString, expectedMessage);
        SqlitePreferencesStore store(_path);
        // Stays empty when nothing is thrown, so the comparison below then fails.
        QString message;
        try {
            if (storeText) {
                // A text of digits is still a text.
                store.setString(QStringLiteral("_version"), QStringLiteral("42"));
                store.getInt(QStringLiteral("_version"));
            } else {
                store.setInt(QStringLiteral("_version"), 42);
                store.getString(QStringLiteral("_version"));
            }
        } catch (const PreferencesError &error) {
            message = QString::fromUtf8(error.what());
        }
        QCOMPARE(message, expectedMessage);
    }

    void cachedAnswersCannotOverwriteKeys()
    {
        {
            SqlitePreferencesStore store(_path);
            store.setString(QStringLiteral("tessomar_config"), QStringLiteral("{}"));
            store.setInt(QStringLiteral("_version"), 10);
            // Cached answers reuse the very names of program keys; the reads below expect separate
            // namespaces.
            store.setCachedAnswer(QStringLiteral("tessomar_config"),
                                  QStringLiteral("{\"data\":1}"));
            store.setCachedAnswer(QStringLiteral("_version"), QStringLiteral("{\"data\":2}"));
            store.setCachedAnswer(QStringLiteral("E-1"), QStringLiteral("{\"data\":3}"));
        }
        SqlitePreferencesStore reopened(_path);
        QCOMPARE(reopened.getString(QStringLiteral("tessomar_config")), QStringLiteral("{}"));
        QCOMPARE(reopened.getInt(QStringLiteral("_version")), 10);
        QCOMPARE(reopened.getCachedAnswer(QStringLiteral("tessomar_config")),
                 QStringLiteral("{\"data\":1}"));
        QCOMPARE(reopened.getCachedAnswer(QStringLiteral("_version")),
                 QStringLiteral("{\"data\":2}"));
        QCOMPARE(reopened.getCachedAnswer(QStringLiteral("E-1")), QStringLiteral("{\"data\":3}"));
        QCOMPARE(reopened.getCachedAnswer(QStringLiteral("E-2")), std::nullopt);
        // An answer key is not visible as a preference.
        QCOMPARE(reopened.getString(QStringLiteral("E-1")), std::nullopt);
    }

    void unusableFileFailsWithItsName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("content"); // written to `path` first unless null

        // These paths sit in the shared folder rather than at _path.
        const QString notDatabase = _folder.filePath(QStringLiteral("not-a-database.sqlite3"));
        QTest::newRow("not a database")
            << notDatabase << QByteArray("tessomar_config=1\n").repeated(100);
        const QString plainFile = _folder.filePath(QStringLiteral("plain-file"));
        // A parent component of the path is the regular file that the test function creates.
        QTest::newRow("folder is a file")
            << plainFile + QStringLiteral("/preferences.sqlite3") << QByteArray();
        // The constructor is expected to fail here, whereas open() in storeIsPrivateToItsOwner
        // creates missing folders.
        QTest::newRow("folder missing")
            << _folder.filePath(QStringLiteral("missing/preferences.sqlite3")) << QByteArray();
        QTest::newRow("path is a folder") << _folder.path() << QByteArray();
        // No content: the test function makes a valid store here and then marks it as a newer
        // layout.
        QTest::newRow("newer layout")
            << _folder.filePath(QStringLiteral("newer.sqlite3")) << QByteArray();
    }

    void unusableFileFailsWithItsName()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, content);
        QFile plainFile(_folder.filePath(QStringLiteral("plain-file")));
        // Recreated empty for every row, because the "folder is a file" row needs it to exist.
        QVERIFY(plainFile.open(QIODevice::WriteOnly));
        plainFile.close();
        if (!content.isNull()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The QFile closes at the end of the block, so the bytes are on disk before the store
            // opens them.
            file.write(content);
        }
        if (QByteArray(QTest::currentDataTag()) == "newer layout") {
            // A temporary store creates a valid file and is destroyed at the end of the statement,
            // before the raw connection changes it.
            SqlitePreferencesStore(path).setInt(QStringLiteral("_version"), 10);
            sqlite3 *db = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
            // Sets user_version so the file reads as the newer layout the row names.
            QCOMPARE(sqlite3_exec(db, "PRAGMA user_version=7", nullptr, nullptr, nullptr),
                     SQLITE_OK);
            sqlite3_close(db);
        }

        QString message;
        try {
            // Constructing is enough to fail; nothing is read or written.
            SqlitePreferencesStore store(path);
        } catch (const PreferencesError &error) {
            message = QString::fromUtf8(error.what());
        }
        // The message must begin with the fixed prefix followed directly by the path; it is
        // printed if it does not.
        QVERIFY2(message.startsWith(QStringLiteral("Cannot open the preferences store ") + path),
                 qPrintable(message));
    }

    void defaultFileIsCreatedWithItsFolder()
    {
        // Test mode points the standard locations at a test folder, leaving the user's real data
        // alone.
        QStandardPaths::setTestModeEnabled(true);
        const QString folder = QFileInfo(SqlitePreferencesStore::defaultFilePath()).absolutePath();
        QVERIFY(
            folder.startsWith(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
        // Removed first, so open() has to create the folder itself.
        QVERIFY(QDir(folder).removeRecursively());

        const auto opened = SqlitePreferencesStore::open();
        // Empty when nothing was moved aside.
        QCOMPARE(opened.movedAsideTo, QString());
        opened.store->setInt(QStringLiteral("_version"), 10);
        // 0700 and 0600 despite umask 022, so the store narrows these modes itself.
        QCOMPARE(modeOf(folder), 0700);
        QCOMPARE(modeOf(SqlitePreferencesStore::defaultFilePath()), 0600);
        // A second store reads the value while the first one, held by opened, is still alive.
        QCOMPARE(SqlitePreferencesStore::open().store->getInt(QStringLiteral("_version")), 10);
        QVERIFY(QDir(folder).removeRecursively());
    }

    void damagedFileIsMovedAside_data()
    {
        QTest::addColumn<Damage>("damage");
        QTest::addColumn<bool>("withLog"); // -wal and -shm beside the file

        QTest::newRow("not a database") << Damage::NotADatabase << false;
        QTest::newRow("not a database, with -wal and -shm") << Damage::NotADatabase << true;
        QTest::newRow("garbled header") << Damage::GarbledHeader << false;
        QTest::newRow("garbled schema page") << Damage::GarbledSchemaPage << false;
        QTest::newRow("truncated") << Damage::Truncated << false;
        QTest::newRow("garbled page of the program's keys") << Damage::GarbledProgramKeys << false;
    }

    void damagedFileIsMovedAside()
    {
        QFETCH(Damage, damage);
        QFETCH(bool, withLog);
        QVERIFY(makeDamagedStore(_path, damage));
        const QByteArray damaged = contents(_path);
        // Seed 2, distinct from the -shm bytes and from the garbage a Damage may have written.
        const QByteArray log = garbage(4096, 2);
        if (withLog) {
            QVERIFY(writeFile(_path + QStringLiteral("-wal"), log));
            QVERIFY(writeFile(_path + QStringLiteral("-shm"), garbage(4096, 3)));
        }

        // Captures warnings while it lives; exactly one is expected for a file moved aside.
        Warnings warnings;
        const SqlitePreferencesStore::OpenedStore opened = SqlitePreferencesStore::open(_path);

        // The path, then ".damaged-", eight digits, a dash and six digits; anchored, so nothing
        // else may precede or follow.
        const QRegularExpression stamped(QRegularExpression::anchoredPattern(
            QRegularExpression::escape(_path) + QStringLiteral("\\.damaged-\\d{8}-\\d{6}")));
        QVERIFY2(stamped.match(opened.movedAsideTo).hasMatch(), qPrintable(opened.movedAsideTo));
        // The copy is byte for byte the damaged file, so it was moved, not rebuilt.
        QCOMPARE(contents(opened.movedAsideTo), damaged);
        if (withLog) {
            QCOMPARE(contents(opened.movedAsideTo + QStringLiteral("-wal")), log);
            // The -wal copy is compared byte for byte, while the -shm copy is only required to
            // exist.
            QVERIFY(QFileInfo::exists(opened.movedAsideTo + QStringLiteral("-shm")));
        }
        QCOMPARE(warnings.lines().size(), 1);

        // A fresh store took its place.
        QCOMPARE(opened.store->getString(QStringLiteral("tessomar_config")), std::nullopt);
        opened.store->setString(QStringLiteral("tessomar_config"), sessionRecord);
        // A new store at the same path reads the value back.
        QCOMPARE(SqlitePreferencesStore(_path).getString(QStringLiteral("tessomar_config")),
                 sessionRecord);
    }

    void otherTroubleLeavesTheFileInPlace_data()
    {
        QTest::addColumn<QString>("trouble");
        QTest::newRow("written by a newer version") << "newer";
        QTest::newRow("not writable") << "read-only";
    }

    void otherTroubleLeavesTheFileInPlace()
    {
        QFETCH(QString, trouble);
        QVERIFY(fillStore(_path));
        if (trouble == QLatin1String("newer")) {
            // Written through a raw connection while no store is open.
            QVERIFY(execute(rawConnection(_path).get(), "PRAGMA user_version=7"));
        } else {
            // Root is not stopped by permission bits, so the file would still be writable.
            if (::geteuid() == 0)
                QSKIP("root writes to read-only files");
            // Owner read only, mode 0400.
            QVERIFY(QFile::setPermissions(_path, QFile::ReadOwner));
        }
        const QByteArray before = contents(_path);

        QString message;
        try {
            // Expected to throw; if it does not, message stays empty and the check below fails.
            SqlitePreferencesStore::open(_path);
        } catch (const PreferencesError &error) {
            message = QString::fromUtf8(error.what());
        }
        QVERIFY2(message.contains(_path), qPrintable(message));
        // Neither changed nor moved aside, unlike the damaged files above.
        QCOMPARE(contents(_path), before);
        QCOMPARE(damagedCopies(), QStringList());
    }

    // Another program holds the file's lock, maybe for good: the program still starts, with what
    // can be read, and hears that changes may not be kept.
    void aStoreLockedByAnotherProgramIsUsedAsFarAsItCanBeRead_data()
    {
        QTest::addColumn<QByteArray>("lock"); // what the other connection runs; empty: nothing
        QTest::addColumn<bool>("readable");
        QTest::newRow("not locked") << QByteArray() << true;
        // BEGIN EXCLUSIVE takes the write lock; the row expects the store to read the data all the
        // same.
        QTest::newRow("another writer holds the lock") << QByteArray("BEGIN EXCLUSIVE") << true;
        // locking_mode=EXCLUSIVE keeps the lock for the whole connection, so the row expects
        // nothing to be readable.
        QTest::newRow("locked even for reading")
            << QByteArray("PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE") << false;
    }

    void aStoreLockedByAnotherProgramIsUsedAsFarAsItCanBeRead()
    {
        QFETCH(QByteArray, lock);
        QFETCH(bool, readable);
        QVERIFY(fillStore(_path));
        // Opened after fillStore's store has closed, and held open until the test returns.
        RawConnection other = rawConnection(_path);
        if (!lock.isEmpty())
            QVERIFY(execute(other.get(), lock.constData()));
        // A snapshot taken to confirm that opening wrote nothing to the file.
        const QByteArray before = contents(_path);

        Warnings warnings;
        const SqlitePreferencesStore::OpenedStore opened = SqlitePreferencesStore::open(_path);
        // Both locking rows count as locked by another, whether the data can be read or not.
        QCOMPARE(opened.lockedByAnother, !lock.isEmpty());
        QCOMPARE(opened.movedAsideTo, QString());
        // One warning only when a lock is held.
        QCOMPARE(warnings.lines().size(), lock.isEmpty() ? 0 : 1);
        SqlitePreferencesStore &store = *opened.store;
        QCOMPARE(store.getString(QStringLiteral("tessomar_config")),
                 readable ? std::optional(sessionRecord) : std::nullopt);
        QCOMPARE(store.getCachedAnswer(QStringLiteral("E-7")).has_value(), readable);
        if (!readable) {
            // The run's own changes live in memory.
            store.setInt(QStringLiteral("_version"), 11);
            // The value is read back from the run's memory while the file stays untouched.
            QCOMPARE(store.getInt(QStringLiteral("_version")), 11);
        }
        QCOMPARE(contents(_path), before);
        QCOMPARE(damagedCopies(), QStringList());
    }

    void laterDamageKeepsTheEarlierCopy()
    {
        QStringList copies;
        // Two rounds of garbage, 8192 bytes each, from different seeds; each is moved aside.
        for (quint32 seed : {1, 2}) {
            QVERIFY(writeFile(_path, garbage(8192, seed)));
            Warnings warnings;
            copies.append(SqlitePreferencesStore::open(_path).movedAsideTo);
        }
        // The two opens may fall in the same second, so this checks that the second copy does not
        // replace the first.
        QVERIFY(copies[0] != copies[1]);
        QCOMPARE(contents(copies[0]), garbage(8192, 1));
        QCOMPARE(contents(copies[1]), garbage(8192, 2));
    }

    void damagedAnswerTableIsRebuilt_data()
    {
        QTest::addColumn<bool>("foundByWrite");
        QTest::newRow("found by a read") << false;
        QTest::newRow("found by a write") << true;
    }

    void damagedAnswerTableIsRebuilt()
    {
        QFETCH(bool, foundByWrite);
        QVERIFY(fillStore(_path));
        // Only the answer table is garbled; the program keys' pages stay intact.
        QVERIFY(garbleTable(_path, "payment_check_answer"));
        {
            Warnings warnings;
            const SqlitePreferencesStore::OpenedStore opened = SqlitePreferencesStore::open(_path);
            QCOMPARE(opened.movedAsideTo, QString());
            SqlitePreferencesStore &store = *opened.store;
            // In the read row the damage is met here, and the answer reads as missing.
            if (!foundByWrite)
                QCOMPARE(store.getCachedAnswer(QStringLiteral("E-2")), std::nullopt);
            // In the write row the damage is met by this write.
            store.setCachedAnswer(QStringLiteral("E-2"), newAnswer);
            QCOMPARE(store.getCachedAnswer(QStringLiteral("E-2")), newAnswer);
            // The rebuilt table starts empty, so the 300 answers from fillStore are gone.
            QCOMPARE(store.getCachedAnswer(QStringLiteral("E-3")), std::nullopt);
            QCOMPARE(store.getString(QStringLiteral("tessomar_config")), sessionRecord);
            QCOMPARE(store.getInt(QStringLiteral("_version")), 10);
            // One warning for the whole episode.
            QCOMPARE(warnings.lines().size(), 1);
        }
        // The next run finds the new table.
        Warnings warnings;
        SqlitePreferencesStore reopened(_path);
        QCOMPARE(reopened.getCachedAnswer(QStringLiteral("E-2")), newAnswer);
        QCOMPARE(reopened.getString(QStringLiteral("tessomar_config")), sessionRecord);
        // A clean reopen gives no warning.
        QCOMPARE(warnings.lines(), QStringList());
    }

    void answersAreUnusedForTheRunWhenTheRebuildFails()
    {
        QVERIFY(fillStore(_path));
        QVERIFY(garbleTable(_path, "payment_check_answer"));
        // Opened before the lock is taken, so the open itself succeeds.
        SqlitePreferencesStore store(_path);
        // Another instance writing keeps the table from being replaced.
        RawConnection other = rawConnection(_path);
        // BEGIN IMMEDIATE holds the write lock that a rebuild would need.
        QVERIFY(execute(other.get(), "BEGIN IMMEDIATE"));

        Warnings warnings;
        // The read meets the damage while the rebuild is blocked.
        QCOMPARE(store.getCachedAnswer(QStringLiteral("E-2")), std::nullopt);
        QVERIFY(execute(other.get(), "ROLLBACK"));
        store.setCachedAnswer(QStringLiteral("E-2"), newAnswer);
        // Even with the lock released, answers stay off for the rest of the run: the write is
        // dropped and the read is empty.
        QCOMPARE(store.getCachedAnswer(QStringLiteral("E-2")), std::nullopt);
        QCOMPARE(store.getString(QStringLiteral("tessomar_config")), sessionRecord);
        // One warning despite three answer calls.
        QCOMPARE(warnings.lines().size(), 1);
    }

    // Each answer would otherwise wait for a lock another program may hold for good.
    void aLockedStoreStopsCachingForTheRun()
    {
        SqlitePreferencesStore store(_path);
        store.setCachedAnswer(QStringLiteral("E-1"), QStringLiteral("{}"));
        RawConnection other = rawConnection(_path);
        // Another connection holds the write lock from here until the ROLLBACK below.
        QVERIFY(execute(other.get(), "BEGIN EXCLUSIVE"));

        Warnings warnings;
        store.setCachedAnswer(QStringLiteral("E-1"), newAnswer);
        store.setCachedAnswer(QStringLiteral("E-2"), newAnswer);
        // Two refused writes give a single warning, which must say "not cached".
        QCOMPARE(warnings.lines().size(), 1);
        QVERIFY2(warnings.lines().first().contains(QStringLiteral("not cached")),
                 qPrintable(warnings.lines().first()));
        // Still read.
        QCOMPARE(store.getCachedAnswer(QStringLiteral("E-1")), QStringLiteral("{}"));

        QVERIFY(execute(other.get(), "ROLLBACK"));
        store.setCachedAnswer(QStringLiteral("E-3"), newAnswer);
        // Releasing the lock does not resume caching in this run.
        QCOMPARE(store.getCachedAnswer(QStringLiteral("E-3")), std::nullopt);
        QCOMPARE(warnings.lines().size(), 1);
        // The next run caches again.
        SqlitePreferencesStore next(_path);
        next.setCachedAnswer(QStringLiteral("E-3"), newAnswer);
        // A new instance caches normally.
        QCOMPARE(next.getCachedAnswer(QStringLiteral("E-3")), newAnswer);
    }

    void claimSetsAKeyOnlyWhenItAndItsCoversAreFree_data()
    {
        QTest::addColumn<QString>("held"); // the key holding a value beforehand, if any
        QTest::addColumn<bool>("asText");
        QTest::addColumn<bool>("claimed");
        // The covers passed to claim are "sent:90" and "sent:100"; a claim on "sent:80" should
        // fail when it or either cover holds a value of any kind.
        QTest::newRow("all free") << "" << true << true;
        QTest::newRow("the key holds a text") << "sent:80" << true << false;
        QTest::newRow("the key holds an integer") << "sent:80" << false << false;
        QTest::newRow("a covering key holds a value") << "sent:100" << true << false;
        // "sent:failed" is not a cover, so the claim succeeds.
        QTest::newRow("an unrelated key holds a value") << "sent:failed" << false << true;
    }

    void claimSetsAKeyOnlyWhenItAndItsCoversAreFree()
    {
        QFETCH(QString, held);
        QFETCH(bool, asText);
        QFETCH(bool, claimed);
        SqlitePreferencesStore store(_path);
        if (!held.isEmpty() && asText)
            store.setString(held, QStringLiteral("\u0001odd"));
        else if (!held.isEmpty())
            store.setInt(held, 7);
        const QString key = QStringLiteral("sent:80");
        // For example, the "a covering key holds a value" row stores text at "sent:100", which is
        // in the covers, so false is expected.
        QCOMPARE(store.claim(key, QStringLiteral("now"), {"sent:90", "sent:100"}), claimed);
        if (!claimed)
            return;
        // Claimed once only.
        QVERIFY(!store.claim(key, QStringLiteral("later"), {}));
        // The claimed value is on disk for another instance.
        QCOMPARE(SqlitePreferencesStore(_path).getString(key), QStringLiteral("now"));
    }

    void aClaimInALockedStoreFailsByName()
    {
        SqlitePreferencesStore store(_path);
        RawConnection other = rawConnection(_path);
        QVERIFY(execute(other.get(), "BEGIN EXCLUSIVE"));
        // A lock makes the claim throw instead of returning false, so a caller can tell a lock
        // from a taken key.
        QVERIFY_THROWS_EXCEPTION(PreferencesError,
                                 store.claim(QStringLiteral("sent:80"), QStringLiteral("now"), {}));
        QVERIFY(execute(other.get(), "ROLLBACK"));
        // Nothing was left half done.
        QVERIFY(store.claim(QStringLiteral("sent:80"), QStringLiteral("now"), {}));
    }

    // A value the key already holds is not written again, so it does not wait on another
    // program's lock; a change still fails, and soon.
    void onlyChangesWaitForTheLock_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("fails");
        QTest::newRow("same text") << "same text" << false;
        QTest::newRow("same integer") << "same integer" << false;
        QTest::newRow("removing an absent key") << "remove absent" << false;
        QTest::newRow("another text") << "other text" << true;
        // "10" as text differs in kind from the stored integer 10, so it counts as a change.
        QTest::newRow("the same digits as a text") << "digits as text" << true;
        QTest::newRow("removing a stored key") << "remove stored" << true;
    }

    void onlyChangesWaitForTheLock()
    {
        QFETCH(QString, change);
        QFETCH(bool, fails);
        QVERIFY(fillStore(_path));
        SqlitePreferencesStore store(_path);
        RawConnection other = rawConnection(_path);
        // The write lock is held for the rest of the test.
        QVERIFY(execute(other.get(), "BEGIN EXCLUSIVE"));

        const QString config = QStringLiteral("tessomar_config");
        const QString version = QStringLiteral("_version");
        bool failed = false;
        try {
            if (change == QLatin1String("same text"))
                store.setString(config, sessionRecord);
            else if (change == QLatin1String("same integer"))
                store.setInt(version, 10);
            else if (change == QLatin1String("remove absent"))
                store.remove(QStringLiteral("never stored"));
            else if (change == QLatin1String("other text"))
                store.setString(config, QStringLiteral("{}"));
            else if (change == QLatin1String("digits as text"))
                store.setString(version, QStringLiteral("10"));
            else
                store.remove(config);
        } catch (const PreferencesError &) {
            failed = true;
        }
        // Rows that change nothing must not throw; real changes must.
        QCOMPARE(failed, fails);
        QCOMPARE(store.getString(config), sessionRecord);
        // After a failed change the old values are still read.
        QCOMPARE(store.getInt(version), 10);
    }

    // A program key is on the disk when its set returns, whatever was written before it; a
    // cached answer is not worth a sync.
    void onlyProgramKeysAreSynced_data()
    {
        QTest::addColumn<bool>("answersBefore"); // cached answers written after the session record
        QTest::addColumn<QString>("write");
        QTest::addColumn<bool>("synced");
        QTest::newRow("session record after cached answers") << true << "text" << true;
        QTest::newRow("integer after cached answers") << true << "integer" << true;
        QTest::newRow("removal after cached answers") << true << "removal" << true;
        QTest::newRow("cached answer after the session record") << false << "answer" << false;
        QTest::newRow("cached answer after cached answers") << true << "answer" << false;
    }

    void onlyProgramKeysAreSynced()
    {
        QFETCH(bool, answersBefore);
        QFETCH(QString, write);
        QFETCH(bool, synced);
        // Created before the store, so the store's files are opened through the counting VFS.
        SyncCounter counter;
        SqlitePreferencesStore store(_path);
        store.setString(QStringLiteral("tessomar_config"), sessionRecord);
        // Three answers, E-0 to E-2, written after the session record in the rows that ask for
        // them.
        for (int i = 0; answersBefore && i < 3; ++i)
            store.setCachedAnswer(QStringLiteral("E-%1").arg(i), newAnswer);

        const int before = SyncCounter::syncs();
        if (write == QLatin1String("text"))
            store.setString(QStringLiteral("tessomar_config"), QStringLiteral("{}"));
        else if (write == QLatin1String("integer"))
            store.setInt(QStringLiteral("_version"), 11);
        else if (write == QLatin1String("removal"))
            store.remove(QStringLiteral("tessomar_config"));
        else
            store.setCachedAnswer(QStringLiteral("E-9"), newAnswer);
        // Only whether any sync happened is checked, not how many.
        QCOMPARE(SyncCounter::syncs() > before, synced);
    }

    void storeIsPrivateToItsOwner_data()
    {
        QTest::addColumn<QString>("existing"); // what is at the path before the store opens it
        QTest::addColumn<int>("existingMode");
        QTest::addColumn<int>("expectedMode");
        QTest::newRow("new store in new folders") << "" << 0 << 0600;
        QTest::newRow("store open to all") << "store" << 0644 << 0600;
        QTest::newRow("crashed store, -wal and -shm open to all")
            << "crashed store" << 0644 << 0600;
        // 0444 becomes 0400: group and others lose read, and no write bit is added.
        QTest::newRow("read-only store stays read-only") << "store" << 0444 << 0400;
    }

    void storeIsPrivateToItsOwner()
    {
        QFETCH(QString, existing);
        QFETCH(int, existingMode);
        QFETCH(int, expectedMode);
        // Each row gets its own folder named by its data tag, so the new-store row makes two
        // missing folder levels.
        const QString folder = _folder.filePath(QString::fromLatin1(QTest::currentDataTag()));
        const QString path = folder + QStringLiteral("/nested/preferences.sqlite3");
        const QStringList files = {path, path + QStringLiteral("-wal"),
                                   path + QStringLiteral("-shm")};
        if (!existing.isEmpty()) {
            QVERIFY(QDir().mkpath(folder + QStringLiteral("/nested")));
            if (existing == QLatin1String("store")) {
                // Made through fillStore, then closed, before its mode is loosened.
                QVERIFY(fillStore(path));
            } else {
                QProcess child;
                child.start(QCoreApplication::applicationFilePath(), {writeThenKill, path});
                QVERIFY(child.waitForFinished(60000));
                // The child crashed, leaving its -wal and -shm files beside the store.
                QCOMPARE(child.exitStatus(), QProcess::CrashExit);
            }
            // Loosened or restricted on every file present, including the crashed child's log
            // files.
            for (const QString &file : files) {
                if (QFileInfo::exists(file))
                    QCOMPARE(::chmod(QFile::encodeName(file).constData(), mode_t(existingMode)), 0);
            }
        }

        std::shared_ptr<SqlitePreferencesStore> store;
        try {
            // open() creates missing folders and, for damaged files, moves them aside; the write
            // forces a change to disk.
            store = SqlitePreferencesStore::open(path).store;
            store->setString(QStringLiteral("_ip"), QStringLiteral("10.0.0.1"));
        } catch (const PreferencesError &) {
            // Only the read-only row may throw.
            QCOMPARE(expectedMode, 0400); // not writable, as before
        }

        if (existing.isEmpty()) {
            QCOMPARE(modeOf(folder), 0700);
            QCOMPARE(modeOf(folder + QStringLiteral("/nested")), 0700);
        }
        // While the store is open, both log files are expected to exist.
        if (store)
            QVERIFY(QFileInfo::exists(path + QStringLiteral("-wal")) &&
                    QFileInfo::exists(path + QStringLiteral("-shm")));
        for (const QString &file : files) {
            if (QFileInfo::exists(file))
                QCOMPARE(modeOf(file), expectedMode);
        }
        // store is null only if open threw, which only the read-only row may do; here the child's
        // last write comes back from its log.
        if (existing == QLatin1String("crashed store"))
            QCOMPARE(store->getString(QStringLiteral("_deviceName")), QStringLiteral("Iphone 7"));
    }

    void writeSurvivesKill()
    {
        QProcess child;
        // Runs this same executable in child mode on this test's path.
        child.start(QCoreApplication::applicationFilePath(), {writeThenKill, _path});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        // main prints to stderr only when the store threw, so empty output means every write went
        // through.
        QVERIFY2(child.readAllStandardError().isEmpty(), "the child failed before it was killed");

        SqlitePreferencesStore reopened(_path);
        QCOMPARE(reopened.getString(QStringLiteral("tessomar_config")),
                 QStringLiteral("{\"flavor\":\"prod\"}"));
        QCOMPARE(reopened.getInt(QStringLiteral("_version")), 11);
        // The long non-ASCII answer survives the kill alongside the program keys.
        QCOMPARE(reopened.getCachedAnswer(QStringLiteral("E-1")), longText);
        QCOMPARE(reopened.getString(QStringLiteral("_deviceName")), QStringLiteral("Iphone 7"));
    }
};

int main(int argc, char *argv[])
{
    // Exactly three arguments, the program name, the flag and a path, select the child mode before
    // any QCoreApplication or test setup.
    if (argc == 3 && QString::fromLocal8Bit(argv[1]) == writeThenKill) {
        try {
            return runWriteThenKill(QString::fromLocal8Bit(argv[2]));
        } catch (const std::exception &error) {
            std::fprintf(stderr, "%s\n", error.what());
            return 1;
        }
    }
    QCoreApplication app(argc, argv);
    TestPreferencesStore test;
    // Records this source file's folder so QTest can resolve test data relative to it.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_preferences_store.moc"
