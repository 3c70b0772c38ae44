// Times of the preferences store's calls while another program holds the file's write lock, beside
// the same calls on a free file. Every call is made on the window's thread, so none should wait
// long. Usage: bench_locked_store [folder]

#include "sqlite_preferences_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <functional>

namespace {

// Times the preferences store's calls twice on one file, first free and then while a second SQLite
// connection holds an exclusive transaction on it. main seeds the file with the keys the timed
// calls touch, then run opens the other connection, takes the lock when asked, and times each
// store call through millisOf. A pass returns a Times row and the two rows print side by side.
// Later cached answers are averaged over laterAnswers writes, so one slow write weighs less.
constexpr int laterAnswers = 50;

// A PreferencesError is caught rather than passed on, so a refused write is timed and the pass
// goes on.
double millisOf(const std::function<void()> &step)
{
    QElapsedTimer timer;
    timer.start();
    try {
        step();
    } catch (const PreferencesError &) {
        // A refused change is part of what is timed.
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

struct Times {
    double open, unchangedSet, changedSet, firstAnswer, laterAnswer, read, cachedRead;
};

Times run(const QString &path, bool locked)
{
    sqlite3 *other = nullptr;
    // This second connection stands for the other program; BEGIN EXCLUSIVE holds the write lock
    // until the connection closes.
    sqlite3_open_v2(QFile::encodeName(path).constData(), &other, SQLITE_OPEN_READWRITE, nullptr);
    if (locked)
        sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);

    Times times{};
    std::shared_ptr<SqlitePreferencesStore> store;
    times.open = millisOf([&] { store = SqlitePreferencesStore::open(path).store; });
    // The value matches what main seeded, so this times setting a value the key already holds.
    times.unchangedSet = millisOf(
        [&] { store->setString(QStringLiteral("_deviceToken"), QStringLiteral("token")); });
    times.changedSet = millisOf([&] {
        store->setString(QStringLiteral("tessomar_config"),
                         QStringLiteral("{\"v\":%1}").arg(locked));
    });
    // The keys carry the pass's flag, so the locked pass writes keys that the free pass did not
    // already write.
    times.firstAnswer = millisOf([&] {
        store->setCachedAnswer(QStringLiteral("N-%1-0").arg(locked), QStringLiteral("{}"));
    });
    times.laterAnswer = millisOf([&] {
                            for (int i = 1; i <= laterAnswers; ++i)
                                store->setCachedAnswer(QStringLiteral("N-%1-%2").arg(locked).arg(i),
                                                       QStringLiteral("{}"));
                        }) /
                        laterAnswers;
    times.read = millisOf([&] { store->getString(QStringLiteral("tessomar_config")); });
    times.cachedRead = millisOf([&] { store->getCachedAnswer(QStringLiteral("E-1")); });
    // The store is released before the other connection closes, so the lock is held for all of its
    // calls.
    store.reset();
    sqlite3_close(other);
    return times;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The store's warnings on the locked file are silenced, so they do not mix with the printed
    // table.
    QLoggingCategory::setFilterRules(QStringLiteral("tallyvane.store.warning=false"));
    QTemporaryDir temporary;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path();
    const QString path = folder + QStringLiteral("/bench-locked.sqlite3");
    // The WAL and shared-memory files go too, so that nothing from an earlier launch carries over.
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
    {
        // Seeding gives the unchanged set a value to match and the cached read an entry to find;
        // the scope closes the store before the first pass.
        SqlitePreferencesStore store(path);
        store.setString(QStringLiteral("_deviceToken"), QStringLiteral("token"));
        store.setString(QStringLiteral("tessomar_config"), QStringLiteral("{}"));
        store.setCachedAnswer(QStringLiteral("E-1"), QStringLiteral("{}"));
    }

    const Times free = run(path, false);
    const Times locked = run(path, true);
    std::printf("preferences store in %s; milliseconds per call\n", qPrintable(folder));
    std::printf("  %-40s %10s %10s\n", "", "free", "locked");
    const auto row = [](const char *what, double a, double b) {
        std::printf("  %-40s %10.2f %10.2f\n", what, a, b);
    };
    row("open", free.open, locked.open);
    row("set a value the key holds", free.unchangedSet, locked.unchangedSet);
    row("set a changed value (refused if locked)", free.changedSet, locked.changedSet);
    row("first cached answer of the run", free.firstAnswer, locked.firstAnswer);
    row("each later cached answer", free.laterAnswer, locked.laterAnswer);
    row("read a key", free.read, locked.read);
    row("read a cached answer", free.cachedRead, locked.cachedRead);
    return 0;
}
