/*
 * Builds RFC 4122 version 1 UUID texts from a 60-bit count of 100 ns ticks, plus a random node and
 * a random 14-bit clock sequence fixed in the constructor, keeping each timestamp above the last
 * one handed out.
 */
#include "uuid_v1.h"

#include <QRandomGenerator>

#include <chrono>

namespace {

// 100 ns intervals between the Gregorian reform (1582-10-15) and the Unix epoch.
constexpr std::uint64_t gregorianToUnixOffset = 0x01B21DD213814000ULL;

} // namespace

UuidV1Generator::UuidV1Generator(Clock clock) : _clock(std::move(clock))
{
    QRandomGenerator *random = QRandomGenerator::system();
    // The six low bytes of one 64-bit random number, lowest byte first, become the node.
    const quint64 node = random->generate64();
    for (std::size_t i = 0; i < _node.size(); ++i)
        _node[i] = static_cast<std::uint8_t>(node >> (8 * i));
    // The multicast bit marks a node that is not a real IEEE 802 address (RFC 4122, 4.5).
    _node[0] |= 0x01;
    // Masked to 14 bits, because the top two bits of its high byte carry the variant.
    _clockSequence = static_cast<std::uint16_t>(random->generate() & 0x3FFF);
}

std::uint64_t UuidV1Generator::systemClock()
{
    using namespace std::chrono;
    const auto sinceUnixEpoch = system_clock::now().time_since_epoch();
    const auto ticks =
        duration_cast<duration<std::int64_t, std::ratio<1, 10'000'000>>>(sinceUnixEpoch).count();
    return gregorianToUnixOffset + static_cast<std::uint64_t>(ticks);
}

QString UuidV1Generator::next()
{
    std::uint64_t timestamp = _clock();
    // Example: a clock returning 500 twice gives 500 then 501, and a later 400 gives 502.
    if (timestamp <= _lastTimestamp)
        timestamp = _lastTimestamp + 1;
    _lastTimestamp = timestamp;

    const auto timeLow = static_cast<unsigned>(timestamp & 0xFFFFFFFFULL);
    const auto timeMid = static_cast<unsigned>((timestamp >> 32) & 0xFFFF);
    const auto timeHiAndVersion = static_cast<unsigned>(((timestamp >> 48) & 0x0FFF) | 0x1000);
    // Example: clock sequence 0x2345 gives 0xa3 (0x23 with variant bits 10) followed by 0x45.
    const auto clockSeqHiAndVariant = static_cast<unsigned>(((_clockSequence >> 8) & 0x3F) | 0x80);
    const auto clockSeqLow = static_cast<unsigned>(_clockSequence & 0xFF);

    return QString::asprintf("%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", timeLow, timeMid,
                             timeHiAndVersion, clockSeqHiAndVariant, clockSeqLow, _node[0],
                             _node[1], _node[2], _node[3], _node[4], _node[5]);
}
