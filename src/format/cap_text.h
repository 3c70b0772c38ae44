#pragma once

#include <QString>

#include <optional>

// The monthly cap as people write it, in the window's Max corp field and after `--cap`.
namespace CapText {

// Whole đồng: digits alone or grouped by threes with dots or with blanks, an optional đồng sign
// after, white space around ignored; nothing for any other text (a fraction, a sign, letters,
// more digits than a double holds exactly).
std::optional<double> read(const QString &text);

} // namespace CapText
