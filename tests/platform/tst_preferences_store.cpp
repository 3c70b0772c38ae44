#include "sqlite_preferences_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <csignal>

const QString writeThenKill = QStringLiteral("--write-then-kill");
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
    std::raise(SIGKILL);
    return 1;
}

} // namespace

class TstPreferencesStore : public QObject {
    Q_OBJECT

    QTemporaryDir _folder;
    QString _path;

private slots:
    void init()
    {
        QVERIFY(_folder.isValid());
        _path = _folder.filePath(QStringLiteral("%1.sqlite3").arg(QString::fromLatin1(QTest::currentTestFunction())));
        QFile::remove(_path);
    }

    void valuesSurviveReopening_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("text") << "tessomar_config" << QVariant(QStringLiteral("{\"phone\":\"0901234567\"}"));
        QTest::newRow("Vietnamese text") << "_deviceName" << QVariant(QStringLiteral("Điện thoại của tôi"));
        QTest::newRow("empty text") << "empty" << QVariant(QStringLiteral(""));
        QTest::newRow("long text") << "long" << QVariant(longText);
        QTest::newRow("text that looks like SQL") << "x'; DROP TABLE preference; --"
                                                  << QVariant(QStringLiteral("'); DELETE FROM preference; --"));
        QTest::newRow("integer") << "_version" << QVariant(qint64(10));
        QTest::newRow("negative integer") << "negative" << QVariant(qint64(-42));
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
            if (value.typeId() == QMetaType::QString)
                store.setString(key, value.toString());
            else
                store.setInt(key, value.toLongLong());
        }
        SqlitePreferencesStore reopened(_path);
        if (value.typeId() == QMetaType::QString)
            QCOMPARE(reopened.getString(key), value.toString());
        else
            QCOMPARE(reopened.getInt(key), value.toLongLong());
        QCOMPARE(reopened.getString(QStringLiteral("absent")), std::nullopt);
        QCOMPARE(reopened.getInt(QStringLiteral("absent")), std::nullopt);
    }

    void removedKeyIsGone()
    {
        SqlitePreferencesStore store(_path);
        store.setString(QStringLiteral("a"), QStringLiteral("x"));
        store.setInt(QStringLiteral("b"), 1);
        store.remove(QStringLiteral("a"));
        store.remove(QStringLiteral("never stored"));
        QCOMPARE(store.getString(QStringLiteral("a")), std::nullopt);
        QCOMPARE(store.getInt(QStringLiteral("b")), 1);
    }

    void readingTheOtherKindFails_data()
    {
        QTest::addColumn<bool>("storeText");
        QTest::addColumn<QString>("expectedMessage");
        QTest::newRow("text read as an integer") << true << "The preference \"_version\" holds a text, not an integer";
        QTest::newRow("integer read as a text") << false << "The preference \"_version\" holds an integer, not a text";
    }

    void readingTheOtherKindFails()
    {
        QFETCH(bool, storeText);
        QFETCH(QString, expectedMessage);
        SqlitePreferencesStore store(_path);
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
            store.setCachedAnswer(QStringLiteral("tessomar_config"), QStringLiteral("{\"data\":1}"));
            store.setCachedAnswer(QStringLiteral("_version"), QStringLiteral("{\"data\":2}"));
            store.setCachedAnswer(QStringLiteral("E-1"), QStringLiteral("{\"data\":3}"));
        }
        SqlitePreferencesStore reopened(_path);
        QCOMPARE(reopened.getString(QStringLiteral("tessomar_config")), QStringLiteral("{}"));
        QCOMPARE(reopened.getInt(QStringLiteral("_version")), 10);
        QCOMPARE(reopened.getCachedAnswer(QStringLiteral("tessomar_config")), QStringLiteral("{\"data\":1}"));
        QCOMPARE(reopened.getCachedAnswer(QStringLiteral("_version")), QStringLiteral("{\"data\":2}"));
        QCOMPARE(reopened.getCachedAnswer(QStringLiteral("E-1")), QStringLiteral("{\"data\":3}"));
        QCOMPARE(reopened.getCachedAnswer(QStringLiteral("E-2")), std::nullopt);
        QCOMPARE(reopened.getString(QStringLiteral("E-1")), std::nullopt);
    }

    void unusableFileFailsWithItsName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("content"); // written to `path` first unless null

        const QString notDatabase = _folder.filePath(QStringLiteral("not-a-database.sqlite3"));
        QTest::newRow("not a database") << notDatabase << QByteArray("tessomar_config=1\n").repeated(100);
        const QString plainFile = _folder.filePath(QStringLiteral("plain-file"));
        QTest::newRow("folder is a file") << plainFile + QStringLiteral("/preferences.sqlite3") << QByteArray();
        QTest::newRow("folder missing") << _folder.filePath(QStringLiteral("missing/preferences.sqlite3"))
                                        << QByteArray();
        QTest::newRow("path is a folder") << _folder.path() << QByteArray();
        QTest::newRow("newer layout") << _folder.filePath(QStringLiteral("newer.sqlite3")) << QByteArray();
    }

    void unusableFileFailsWithItsName()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, content);
        QFile plainFile(_folder.filePath(QStringLiteral("plain-file")));
        QVERIFY(plainFile.open(QIODevice::WriteOnly));
        plainFile.close();
        if (!content.isNull()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        if (QByteArray(QTest::currentDataTag()) == "newer layout") {
            SqlitePreferencesStore(path).setInt(QStringLiteral("_version"), 10);
            sqlite3 *db = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
            QCOMPARE(sqlite3_exec(db, "PRAGMA user_version=7", nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }

        QString message;
        try {
            SqlitePreferencesStore store(path);
        } catch (const PreferencesError &error) {
            message = QString::fromUtf8(error.what());
        }
        QVERIFY2(message.startsWith(QStringLiteral("Cannot open the preferences store ") + path), qPrintable(message));
    }

    void defaultFileIsCreatedWithItsFolder()
    {
        QStandardPaths::setTestModeEnabled(true);
        const QString folder = QFileInfo(SqlitePreferencesStore::defaultFilePath()).absolutePath();
        QVERIFY(folder.startsWith(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
        QVERIFY(QDir(folder).removeRecursively());

        SqlitePreferencesStore::openDefault()->setInt(QStringLiteral("_version"), 10);
        QCOMPARE(SqlitePreferencesStore::openDefault()->getInt(QStringLiteral("_version")), 10);
        QVERIFY(QDir(folder).removeRecursively());
    }

    void writeSurvivesKill()
    {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {writeThenKill, _path});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QVERIFY2(child.readAllStandardError().isEmpty(), "the child failed before it was killed");

        SqlitePreferencesStore reopened(_path);
        QCOMPARE(reopened.getString(QStringLiteral("tessomar_config")), QStringLiteral("{\"flavor\":\"prod\"}"));
        QCOMPARE(reopened.getInt(QStringLiteral("_version")), 11);
        QCOMPARE(reopened.getCachedAnswer(QStringLiteral("E-1")), longText);
        QCOMPARE(reopened.getString(QStringLiteral("_deviceName")), QStringLiteral("Iphone 7"));
    }
};

int main(int argc, char *argv[])
{
    if (argc == 3 && QString::fromLocal8Bit(argv[1]) == writeThenKill) {
        try {
            return runWriteThenKill(QString::fromLocal8Bit(argv[2]));
        } catch (const std::exception &error) {
            std::fprintf(stderr, "%s\n", error.what());
            return 1;
        }
    }
    QCoreApplication app(argc, argv);
    TstPreferencesStore test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_preferences_store.moc"
