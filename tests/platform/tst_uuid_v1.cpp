/*
 * Checks UuidV1Generator's text form, the clock sequence and node it keeps, and its timestamps.
 * Most tests use the generator's own clock. Others pass a UuidV1Generator::Clock built by
 * playback, so exact timestamp values can be asserted. timestampOf rebuilds the 60-bit timestamp
 * from the text, and the ordering checks use it.
 */
#include "uuid_v1.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <vector>

namespace {

// Reverses the version 1 layout: time_low is characters 0–7, time_mid 9–12, and time_hi 14–17,
// whose top nibble holds the version and is masked off. "12345678-def0-1abc-…" gives
// 0x0abcdef012345678.
std::uint64_t timestampOf(const QString &uuid)
{
    const std::uint64_t low = uuid.mid(0, 8).toULongLong(nullptr, 16);
    const std::uint64_t mid = uuid.mid(9, 4).toULongLong(nullptr, 16);
    const std::uint64_t high = uuid.mid(14, 4).toULongLong(nullptr, 16) & 0x0FFF;
    return (high << 48) | (mid << 32) | low;
}

// Clock readings played back in order; the last one repeats.
UuidV1Generator::Clock playback(std::vector<std::uint64_t> readings)
{
    // The position lives in shared storage, so every copy of the returned callable advances the
    // same counter.
    auto index = std::make_shared<std::size_t>(0);
    return [readings = std::move(readings), index]() {
        // Clamps to the last reading. Playback of {100, 200} gives 100, 200, 200, 200 and so on.
        const std::uint64_t reading = readings[std::min(*index, readings.size() - 1)];
        ++*index;
        return reading;
    };
}

} // namespace

using Timestamps = std::vector<std::uint64_t>;
// Lets the vector of timestamps be a QTest data column.
Q_DECLARE_METATYPE(Timestamps)

class TestUuidV1 : public QObject {
    Q_OBJECT

private slots:
    // The third group must start with the version digit 1, and the fourth group with 8–b (variant
    // bits 10). The first octet of the node, at text index 24, must have its lowest bit set, the
    // multicast bit that marks a node not taken from a network card.
    void textHasVersionVariantAndMulticastNode()
    {
        UuidV1Generator generator;
        static const QRegularExpression shape(QStringLiteral(
            "^[0-9a-f]{8}-[0-9a-f]{4}-1[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
        const QString uuid = generator.next();
        QVERIFY2(shape.match(uuid).hasMatch(), qPrintable(uuid));
        const uint firstNodeOctet = uuid.mid(24, 2).toUInt(nullptr, 16);
        QCOMPARE(firstNodeOctet & 0x01, 1u);
    }

    // Everything from index 19 on (clock sequence and node) stays the same between two calls of
    // one generator; a new generator chooses a different one.
    void nodeAndClockSequenceStayForTheGenerator()
    {
        UuidV1Generator generator;
        const QString first = generator.next();
        const QString second = generator.next();
        QCOMPARE(second.mid(19), first.mid(19));
        // Two generators (two runs) pick their own.
        QVERIFY(UuidV1Generator().next().mid(19) != first.mid(19));
    }

    // A reading of 0x0ABCDEF012345678 splits into time_low 12345678, time_mid def0, and time_hi
    // abc behind the version digit 1.
    void timestampFieldsFollowTheRfcLayout()
    {
        UuidV1Generator generator(playback({0x0ABCDEF012345678ULL}));
        QVERIFY(generator.next().startsWith(QStringLiteral("12345678-def0-1abc-")));
    }

    // The timestamp counts 100 ns intervals from the Gregorian reform. Subtracting that epoch's
    // offset from the Unix epoch and dividing by 10000 gives Unix milliseconds, which must fall
    // within a day of now.
    void systemClockCountsFromTheGregorianReform()
    {
        UuidV1Generator generator;
        const std::uint64_t timestamp = timestampOf(generator.next());
        const qint64 unixMs = static_cast<qint64>((timestamp - 0x01B21DD213814000ULL) / 10000);
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(unixMs, Qt::UTC);
        QVERIFY2(qAbs(when.secsTo(QDateTime::currentDateTimeUtc())) < 24 * 3600,
                 qPrintable(when.toString(Qt::ISODate)));
    }

    void timestampsStrictlyIncrease_data()
    {
        QTest::addColumn<Timestamps>("clock");
        QTest::addColumn<Timestamps>("expected");
        QTest::newRow("clock advancing") << Timestamps{100, 200, 300} << Timestamps{100, 200, 300};
        // A clock that repeats is bumped one past the last timestamp given: 100, 101, 102.
        QTest::newRow("clock standing still")
            << Timestamps{100, 100, 100} << Timestamps{100, 101, 102};
        // Readings behind the last timestamp (50, 60) also continue from it (101, 102). A reading
        // ahead of it (500) is used as it is.
        QTest::newRow("clock stepping back")
            << Timestamps{100, 50, 60, 500} << Timestamps{100, 101, 102, 500};
    }

    void timestampsStrictlyIncrease()
    {
        QFETCH(Timestamps, clock);
        QFETCH(Timestamps, expected);
        UuidV1Generator generator(playback(clock));
        Timestamps got;
        for (std::size_t i = 0; i < expected.size(); ++i)
            got.push_back(timestampOf(generator.next()));
        QCOMPARE(got, expected);
    }

    // 100000 calls in a row, each UUID new and each timestamp strictly above the one before;
    // `previous` starts at 0, so the first call always passes.
    void tightLoopGivesUniqueOrderedUuids()
    {
        UuidV1Generator generator;
        QSet<QString> seen;
        std::uint64_t previous = 0;
        for (int i = 0; i < 100000; ++i) {
            const QString uuid = generator.next();
            QVERIFY2(!seen.contains(uuid), qPrintable(uuid));
            seen.insert(uuid);
            const std::uint64_t timestamp = timestampOf(uuid);
            QVERIFY(timestamp > previous);
            previous = timestamp;
        }
    }
};

QTEST_GUILESS_MAIN(TestUuidV1)
#include "tst_uuid_v1.moc"
