#include "readable_colours.h"

#include <algorithm>
#include <cmath>

namespace {

double relativeLuminance(const QColor &colour)
{
    const auto linear = [](double channel) {
        return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

} // namespace

QColor ReadableColours::error(bool dark)
{
    // Red 200 on the dark greys, red 800 on the light ones.
    return dark ? QColor(0xEF, 0x9A, 0x9A) : QColor(0xC6, 0x28, 0x28);
}

QColor ReadableColours::warning(bool dark)
{
    // Amber 500 on the dark greys, deep orange 900 on the light ones.
    return dark ? QColor(0xFF, 0xC1, 0x07) : QColor(0xBF, 0x36, 0x0C);
}

double ReadableColours::contrast(const QColor &first, const QColor &second)
{
    const double a = relativeLuminance(first);
    const double b = relativeLuminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}
