/*
 * Runs one set of ResultStore checks twice: once against SqliteResultStore on a file in a
 * temporary directory, once against MemoryResultStore, chosen by the global "inFile" column.
 * Before each test, init removes the file and opens a fresh store; cleanup drops the store so its
 * file is closed before the next init removes it. The tests cover a later run replacing an earlier
 * one of the same period, incomplete runs kept beside a complete one through laterAttempt,
 * separation by user, the limit of keptPeriods periods, sharing the file with
 * SqlitePreferencesStore, damaged rows and a full disk. Tests that need a real file skip the
 * in-memory row.
 */
#include "memory_result_store.h"
#include "preferences_store.h"
#include "sqlite_preferences_store.h"
#include "sqlite_result_store.h"

#include <sqlite3.h>

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Builds a saved run for the period starting at `start`. The period ends the day before the same
// day of the next month. Its finish time carries milliseconds, so keptAsSaved's equality check
// needs the store to keep them.
StoredResult result(const QString &user, const QDate &start, double total,
                    const QString &body = u"{}"_qs)
{
    StoredResult stored;
    stored.userId = user;
    stored.periodStart = start;
    // For nov26: 2026-11-26 plus one month is 2026-12-26, minus one day is 2026-12-25, the last
    // day of the period.
    stored.periodEnd = start.addMonths(1).addDays(-1);
    stored.finishedAt = QDateTime(start.addDays(3), QTime(18, 30, 5, 120));
    stored.total = total;
    stored.cap = 2000000.0;
    stored.body = body;
    return stored;
}

// Keeps the order of `results`, so the order periods() returns can be compared as a plain list of
// dates.
QList<QDate> startsOf(const QList<StoredResult> &results)
{
    QList<QDate> starts;
    for (const StoredResult &stored : results)
        starts.append(stored.periodStart);
    return starts;
}

// The period start most tests save under.
const QDate nov26(2026, 11, 26);

} // namespace

// The file's store and the tests' stand-in for it, held to the same rules.
class TestResultStore : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    // Held through the ResultStore interface, so each test body runs unchanged against either
    // implementation.
    std::unique_ptr<ResultStore> _store;

    // The results store and, in keptAcrossStartsBesideThePreferences, the preferences store share
    // this one file.
    QString file() const { return _dir.filePath(u"preferences.sqlite3"_qs); }

    void open()
    {
        // Reads the global row of the running test, so a reopen in the middle of a test gets the
        // same kind of store.
        QFETCH_GLOBAL(bool, inFile);
        // The old store is destroyed first, so a SqliteResultStore releases the file before the
        // new one opens it.
        _store.reset();
        if (inFile)
            _store = std::make_unique<SqliteResultStore>(file());
        else
            _store = std::make_unique<MemoryResultStore>();
    }

private slots:
    // Global data: every test function below runs once for each of these rows.
    void initTestCase_data()
    {
        QTest::addColumn<bool>("inFile");
        QTest::newRow("store file") << true;
        QTest::newRow("in memory") << false;
    }

    void init()
    {
        // Gives the file row an empty store each time. If no file exists yet, the remove simply
        // does nothing.
        QFile::remove(file());
        open();
    }

    // Closes the store before the next init deletes its file.
    void cleanup() { _store.reset(); }

    // An incomplete run reads back equal in every field, its body and flag included. A period that
    // was never saved (the month before) gives nullopt rather than a neighbouring period.
    void keptAsSaved()
    {
        StoredResult incomplete = result(u"u1"_qs, nov26, 350000.0, u"{\"failed\":[\"P\"]}"_qs);
        incomplete.complete = false;
        _store->save(incomplete);
        QCOMPARE(_store->latest(u"u1"_qs, nov26), incomplete);
        QCOMPARE(_store->latest(u"u1"_qs, nov26.addMonths(-1)), std::nullopt);
    }

    // Two runs of one period leave one period entry, and latest holds the second run's total.
    void aLaterRunReplacesTheEarlierOfItsPeriod()
    {
        _store->save(result(u"u1"_qs, nov26, 100000.0));
        _store->save(result(u"u1"_qs, nov26, 250000.0));
        QCOMPARE(_store->periods(u"u1"_qs).size(), 1);
        QCOMPARE(_store->latest(u"u1"_qs, nov26)->total, 250000.0);
    }

    // The "kept" column is the total latest must return; the "attempt" column is the total
    // laterAttempt must return.
    void incompleteRunsNeverReplaceACompleteOne_data()
    {
        // Runs of one period saved in turn, each complete ("c") or not ("i") with its total.
        QTest::addColumn<QStringList>("saved");
        QTest::addColumn<double>("kept");
        QTest::addColumn<double>("attempt"); // -1: none

        // A failed run after a complete one does not replace it. latest stays at 100, and the
        // failed run is what laterAttempt returns (total 0).
        QTest::newRow("complete, then failed: kept beside")
            << QStringList{"c100", "i0"} << 100.0 << 0.0;
        // Of two failed runs after a complete one, only the newer (7) is kept as the attempt.
        QTest::newRow("two failed after it: the newer beside")
            << QStringList{"c100", "i5", "i7"} << 100.0 << 7.0;
        // A complete run replaces the complete one before it and also clears the pending failed
        // run.
        QTest::newRow("a newer complete one: no attempt left")
            << QStringList{"c100", "i5", "c120"} << 120.0 << -1.0;
        // With no complete run at all, latest itself is the newest incomplete run, and nothing is
        // kept beside it.
        QTest::newRow("never complete: the newest run kept")
            << QStringList{"i5", "i7"} << 7.0 << -1.0;
        // A complete run replaces the failed one before it.
        QTest::newRow("complete after failed ones") << QStringList{"i5", "c90"} << 90.0 << -1.0;
    }

    // Each entry is decoded as its first letter for completeness and the rest as the total: "i7"
    // gives an incomplete run with total 7, "c100" a complete run with 100.
    void incompleteRunsNeverReplaceACompleteOne()
    {
        QFETCH(QStringList, saved);
        QFETCH(double, kept);
        QFETCH(double, attempt);
        for (const QString &run : std::as_const(saved)) {
            StoredResult stored = result(u"u1"_qs, nov26, run.mid(1).toDouble());
            stored.complete = run.startsWith(u'c');
            _store->save(stored);
        }
        QCOMPARE(_store->latest(u"u1"_qs, nov26)->total, kept);
        const std::optional<StoredResult> later = _store->laterAttempt(u"u1"_qs, nov26);
        // A negative "attempt" in the data means laterAttempt must find nothing.
        QCOMPARE(later.has_value(), attempt >= 0);
        if (later) {
            QCOMPARE(later->total, attempt);
            QVERIFY(!later->complete);
        }
        // However many runs were saved, they stay under one period.
        QCOMPARE(_store->periods(u"u1"_qs).size(), 1);
        // Another user sees no attempt of this user's period.
        QCOMPARE(_store->laterAttempt(u"u2"_qs, nov26), std::nullopt);
    }

    // Each row damages one column. The values are SQL literals placed into the UPDATE as they
    // stand, which is why they carry their own quotes.
    void unreadableFiguresAreSaidSo_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("value");

        QTest::newRow("total not a number") << "total" << "'abc'";
        QTest::newRow("cap not a number") << "cap" << "'2tr'";
        QTest::newRow("finished time not a time") << "finished_at" << "'hôm qua'";
        QTest::newRow("period end not a date") << "period_end" << "'25/12'";
        QTest::newRow("complete not a flag") << "complete" << "'yes'";
    }

    // A figure the file holds in a form the store did not write reads as 0 to SQLite: the row
    // is read as unreadable instead.
    void unreadableFiguresAreSaidSo()
    {
        // The global column is fetched here because the in-memory store has no file to damage.
        QFETCH_GLOBAL(bool, inFile);
        QFETCH(QString, column);
        QFETCH(QString, value);
        if (!inFile)
            QSKIP("Only the file can be damaged");
        _store->save(result(u"u1"_qs, nov26, 90000.0));
        QVERIFY(_store->latest(u"u1"_qs, nov26)->readable);
        // Closes the store's connection before the file is edited behind its back.
        _store.reset();
        sqlite3 *db = nullptr;
        // Opened through the SQLite C API, so the column gets a text value the store itself never
        // writes.
        QCOMPARE(sqlite3_open(file().toUtf8().constData(), &db), SQLITE_OK);
        const QByteArray update =
            QStringLiteral("UPDATE run_results SET %1 = %2").arg(column, value).toUtf8();
        QCOMPARE(sqlite3_exec(db, update.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        // Reopening makes the store read the damaged row from disk.
        open();
        // Both ways of reading the row, latest and periods, must report it as unreadable instead
        // of returning the figure as 0.
        QVERIFY(!_store->latest(u"u1"_qs, nov26)->readable);
        QVERIFY(!_store->periods(u"u1"_qs).constFirst().readable);
        // A run saved after it is not kept beside a result that cannot be shown.
        StoredResult failed = result(u"u1"_qs, nov26, 0.0);
        failed.complete = false;
        _store->save(failed);
        // The failed run takes the unreadable row's place, so latest is readable again and
        // laterAttempt has nothing to return.
        QVERIFY(_store->latest(u"u1"_qs, nov26)->readable);
        QCOMPARE(_store->laterAttempt(u"u1"_qs, nov26), std::nullopt);
    }

    // Saving the same period for a second user neither hides nor replaces the first user's result.
    void eachUserSeesOnlyTheirOwn()
    {
        _store->save(result(u"u1"_qs, nov26, 100000.0));
        QCOMPARE(_store->latest(u"u2"_qs, nov26), std::nullopt);
        QVERIFY(_store->periods(u"u2"_qs).isEmpty());
        _store->save(result(u"u2"_qs, nov26, 7000.0));
        QCOMPARE(_store->latest(u"u1"_qs, nov26)->total, 100000.0);
        QCOMPARE(_store->latest(u"u2"_qs, nov26)->total, 7000.0);
    }

    // Builds 13 monthly starts, newest (nov26) first. The period at index 3 is saved once before
    // the loop and again inside it, so the second save replaces the first. The result must be the
    // first keptPeriods starts in newest-first order, whatever the order of saving.
    void twelvePeriodsKeptNewestFirst()
    {
        // Saved out of order: the oldest period goes, whatever the order of saving.
        QList<QDate> starts;
        for (int month = 0; month < 13; ++month)
            starts.append(nov26.addMonths(-month));
        _store->save(result(u"u1"_qs, starts.at(3), 1.0));
        for (const QDate &start : std::as_const(starts))
            _store->save(result(u"u1"_qs, start, 1.0));
        // Another user's periods neither count nor go.
        _store->save(result(u"u2"_qs, starts.last(), 1.0));
        QCOMPARE(startsOf(_store->periods(u"u1"_qs)), starts.first(ResultStore::keptPeriods));
        // u2's only period is the oldest start, the one dropped for u1, so dropping is done per
        // user.
        QCOMPARE(startsOf(_store->periods(u"u2"_qs)), QList<QDate>{starts.last()});
    }

    // The file holds both stores' tables. Both stores have it open at once inside the block;
    // afterwards each must still find its own data.
    void keptAcrossStartsBesideThePreferences()
    {
        QFETCH_GLOBAL(bool, inFile);
        if (!inFile)
            QSKIP("Only the file outlives its store");
        {
            // Opened while _store already has the same file open.
            SqlitePreferencesStore preferences(file());
            preferences.setString(u"cachedConfig"_qs, u"{}"_qs);
            _store->save(result(u"u1"_qs, nov26, 90000.0));
        }
        // Reopening the results store after the preferences store closed shows its row survived on
        // disk.
        open();
        QCOMPARE(_store->latest(u"u1"_qs, nov26)->total, 90000.0);
        QCOMPARE(SqlitePreferencesStore(file()).getString(u"cachedConfig"_qs), u"{}"_qs);
    }

    // The "results" column chooses which of the two SQLite stores opens the full-disk file.
    void aFullDiskIsSaidSo_data()
    {
        QTest::addColumn<bool>("results"); // the results' store, else the preferences'
        QTest::newRow("results") << true;
        QTest::newRow("preferences") << false;
    }

    // A store whose file lies on a disk with no room left (/dev/full takes no byte) fails as a
    // full disk, which the window names so.
    void aFullDiskIsSaidSo()
    {
        QFETCH_GLOBAL(bool, inFile);
        QFETCH(bool, results);
        if (!inFile)
            QSKIP("Only the file fills a disk");
        // The link is created inside the temporary directory, so the store's file name resolves to
        // /dev/full.
        const QString onFullDisk = _dir.filePath(u"full.sqlite3"_qs);
        QVERIFY(QFile::link(u"/dev/full"_qs, onFullDisk));
        // Removes the link even when a check below fails and returns early.
        const auto removeLink = qScopeGuard([&] { QFile::remove(onFullDisk); });
        // Only constructing the store is tried. Opening must already write, so reaching QFAIL
        // means no error was raised.
        try {
            if (results)
                SqliteResultStore store(onFullDisk);
            else
                SqlitePreferencesStore store(onFullDisk);
            QFAIL("written to a full disk");
        } catch (const PreferencesError &error) {
            // Both stores throw PreferencesError, and diskFull() must be true. what() goes into
            // the failure message.
            QVERIFY2(error.diskFull(), error.what());
        }
    }
};

QTEST_GUILESS_MAIN(TestResultStore)
#include "tst_result_store.moc"
