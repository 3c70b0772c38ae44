// Times of the preferences store with a payment-check cache of 5,000 entries, printed as figures.
// Usage: bench_preferences_store [folder]   (default: a temporary folder; use one on the disk
// the program's data lives on, since the figures are dominated by that disk's syncs)

#include "sqlite_preferences_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Measures the SQLite preferences store once with each durability mode, FULL and then NORMAL, on a
// file pre-filled with cacheEntries cached answers. run rebuilds the file from nothing, times the
// fill and a reopen, then takes samples timings each of a text set, a new cached answer and both
// reads through timeEach. main compares the two medians of a 2 KB set, and the FULL median against
// one 60 Hz frame.
constexpr int cacheEntries = 5000;
constexpr int samples = 200;

// Pads with letters after the JSON opening and then closes it, so the result is exactly length
// characters: for 1500, letters go up to 1497, plus the three closing ones.
QString textOfLength(int length, int variant)
{
    QString text = QStringLiteral("{\"data\":{\"variant\":%1,\"note\":\"").arg(variant);
    while (text.size() < length - 3)
        text += QChar(char16_t(u'a' + text.size() % 26));
    return text + QStringLiteral("\"}}");
}

struct Figures {
    double median;
    double p90;
    double worst;
};

// Each call is timed on its own; after sorting, the 200 samples give the median at index 100 and
// p90 at index 180.
Figures timeEach(int count, const std::function<void(int)> &step)
{
    std::vector<double> micros;
    micros.reserve(size_t(count));
    QElapsedTimer timer;
    for (int i = 0; i < count; ++i) {
        timer.start();
        step(i);
        micros.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    std::sort(micros.begin(), micros.end());
    return {micros[micros.size() / 2], micros[micros.size() * 9 / 10], micros.back()};
}

void print(const char *what, const Figures &figures)
{
    std::printf("  %-44s median %9.1f us   p90 %9.1f us   max %9.1f us\n", what, figures.median, figures.p90,
                figures.worst);
}

// The median time of setting the 2 KB record, in microseconds.
double run(const QString &folder, SqlitePreferencesStore::Durability durability, const char *name)
{
    const QString path = folder + QStringLiteral("/bench-%1.sqlite3").arg(QString::fromLatin1(name));
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);

    std::printf("synchronous=%s\n", name);
    QElapsedTimer fillTimer;
    fillTimer.start();
    {
        SqlitePreferencesStore store(path, durability);
        for (int i = 0; i < cacheEntries; ++i)
            store.setCachedAnswer(QStringLiteral("ORDER-%1").arg(i), textOfLength(1500, i));
        for (const char *key : {"_deviceToken", "_macAddress", "_deviceName", "_ip"})
            store.setString(QString::fromLatin1(key), QStringLiteral("value"));
        store.setInt(QStringLiteral("_version"), 10);
    }
    std::printf("  %-44s %9.2f s (%d commits)\n", "fill 5,000 cached answers of 1.5 KB", double(fillTimer.elapsed()) / 1000.0,
                cacheEntries);

    QElapsedTimer openTimer;
    openTimer.start();
    SqlitePreferencesStore store(path, durability);
    std::printf("  %-44s %9.1f us\n", "open with 5,000 entries present", double(openTimer.nsecsElapsed()) / 1000.0);

    const QString record = textOfLength(2048, 0);
    // Appending the sample number makes every write a value the key did not hold before.
    const Figures set =
        timeEach(samples, [&](int i) { store.setString(QStringLiteral("tessomar_config"), record + QString::number(i)); });
    print("set a 2 KB text (\"tessomar_config\")", set);
    print("set a new 2 KB cached answer",
          timeEach(samples, [&](int i) {
              store.setCachedAnswer(QStringLiteral("NEW-%1").arg(i), textOfLength(2048, i));
          }));
    print("get a text", timeEach(samples, [&](int) { store.getString(QStringLiteral("tessomar_config")); }));
    print("get a cached answer",
          timeEach(samples, [&](int i) { store.getCachedAnswer(QStringLiteral("ORDER-%1").arg(i * 17 % cacheEntries)); }));
    return set.median;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir temporary;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path();
    std::printf("preferences store in %s, %d samples per figure\n", qPrintable(folder), samples);
    const double full = run(folder, SqlitePreferencesStore::Durability::Full, "FULL");
    const double normal = run(folder, SqlitePreferencesStore::Durability::Normal, "NORMAL");
    // Ratios hold better than absolute times on a shared machine.
    constexpr double frameMicros = 1e6 / 60.0;
    std::printf("ratios (medians of a 2 KB set)\n");
    std::printf("  %-44s %9.1f x\n", "FULL / NORMAL", full / normal);
    std::printf("  %-44s %9.1f %%\n", "FULL set / one 60 Hz frame", 100.0 * full / frameMicros);
    return 0;
}
