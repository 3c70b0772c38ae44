#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <functional>

// Time-based UUIDs (RFC 4122 version 1) with a random node and clock sequence chosen once per
// generator, so that nothing about the machine goes into them.
class UuidV1Generator {
public:
    // 100 ns intervals since 1582-10-15 00:00:00 UTC.
    using Clock = std::function<std::uint64_t()>;

    explicit UuidV1Generator(Clock clock = systemClock);

    // Lowercase 8-4-4-4-12 text. Timestamps never repeat within one generator: they strictly
    // increase even when the clock stands still or steps back.
    QString next();

    static std::uint64_t systemClock();

private:
    Clock _clock;
    std::array<std::uint8_t, 6> _node{};
    std::uint16_t _clockSequence = 0;
    std::uint64_t _lastTimestamp = 0;
};
