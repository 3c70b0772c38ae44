#include "memory_result_store.h"
#include "preferences_store.h"
#include "sqlite_preferences_store.h"
#include "sqlite_result_store.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

StoredResult result(const QString &user, const QDate &start, double total,
                    const QString &body = u"{}"_qs)
{
    StoredResult stored;
    stored.userId = user;
    stored.periodStart = start;
    stored.periodEnd = start.addMonths(1).addDays(-1);
    stored.finishedAt = QDateTime(start.addDays(3), QTime(18, 30, 5, 120));
    stored.total = total;
    stored.cap = 2000000.0;
    stored.body = body;
    return stored;
}

QList<QDate> startsOf(const QList<StoredResult> &results)
{
    QList<QDate> starts;
    for (const StoredResult &stored : results)
        starts.append(stored.periodStart);
    return starts;
}

const QDate nov26(2026, 11, 26);

} // namespace

// The file's store and the tests' stand-in for it, held to the same rules.
class TestResultStore : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    std::unique_ptr<ResultStore> _store;

    QString file() const { return _dir.filePath(u"preferences.sqlite3"_qs); }

    void open()
    {
        QFETCH_GLOBAL(bool, inFile);
        _store.reset();
        if (inFile)
            _store = std::make_unique<SqliteResultStore>(file());
        else
            _store = std::make_unique<MemoryResultStore>();
    }

private slots:
    void initTestCase_data()
    {
        QTest::addColumn<bool>("inFile");
        QTest::newRow("store file") << true;
        QTest::newRow("in memory") << false;
    }

    void init()
    {
        QFile::remove(file());
        open();
    }

    void cleanup() { _store.reset(); }

    void keptAsSaved()
    {
        StoredResult incomplete = result(u"u1"_qs, nov26, 350000.0, u"{\"failed\":[\"P\"]}"_qs);
        incomplete.complete = false;
        _store->save(incomplete);
        QCOMPARE(_store->latest(u"u1"_qs, nov26), incomplete);
        QCOMPARE(_store->latest(u"u1"_qs, nov26.addMonths(-1)), std::nullopt);
    }

    void aLaterRunReplacesTheEarlierOfItsPeriod()
    {
        _store->save(result(u"u1"_qs, nov26, 100000.0));
        _store->save(result(u"u1"_qs, nov26, 250000.0));
        QCOMPARE(_store->periods(u"u1"_qs).size(), 1);
        QCOMPARE(_store->latest(u"u1"_qs, nov26)->total, 250000.0);
    }

    void eachUserSeesOnlyTheirOwn()
    {
        _store->save(result(u"u1"_qs, nov26, 100000.0));
        QCOMPARE(_store->latest(u"u2"_qs, nov26), std::nullopt);
        QVERIFY(_store->periods(u"u2"_qs).isEmpty());
        _store->save(result(u"u2"_qs, nov26, 7000.0));
        QCOMPARE(_store->latest(u"u1"_qs, nov26)->total, 100000.0);
        QCOMPARE(_store->latest(u"u2"_qs, nov26)->total, 7000.0);
    }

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
        QCOMPARE(startsOf(_store->periods(u"u2"_qs)), QList<QDate>{starts.last()});
    }

    void keptAcrossStartsBesideThePreferences()
    {
        QFETCH_GLOBAL(bool, inFile);
        if (!inFile)
            QSKIP("Only the file outlives its store");
        {
            SqlitePreferencesStore preferences(file());
            preferences.setString(u"cachedConfig"_qs, u"{}"_qs);
            _store->save(result(u"u1"_qs, nov26, 90000.0));
        }
        open();
        QCOMPARE(_store->latest(u"u1"_qs, nov26)->total, 90000.0);
        QCOMPARE(SqlitePreferencesStore(file()).getString(u"cachedConfig"_qs), u"{}"_qs);
    }
};

QTEST_GUILESS_MAIN(TestResultStore)
#include "tst_result_store.moc"
