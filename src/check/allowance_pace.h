#pragma once

#include <QDate>

#include <optional>

// How a billing period's spending stands against its cap, and where it heads at the pace so far.
struct AllowancePace {
    enum class Level {
        Normal,
        Past80, // 80 % of the cap or more
        Past90, // 90 % or more
        Over,   // more than the cap
    };

    int periodDays = 0;  // days of the period, its first and last included
    int elapsedDays = 0; // days from its first to today, both included
    int daysLeft = 0;    // days from today to its last, both included
    // What may still be spent each remaining day; nothing when nothing is left.
    std::optional<double> leftPerDay;
    // The month-end spending if every day goes as the days so far went.
    double projected = 0.0;
    // How far that goes past the cap; nothing when it stays within.
    std::optional<double> projectedOvershoot;
    // Whole percent of the cap spent, rounded down; nothing for a cap of 0.
    std::optional<int> percentUsed;
    Level level = Level::Normal;

    // `today` is held to the period, so a day outside it counts as its nearest end.
    static AllowancePace of(const QDate &periodStart, const QDate &periodEnd, const QDate &today,
                            double spent, double cap);
};
