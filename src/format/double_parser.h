#pragma once

#include <QString>

namespace DoubleParser {

// "#,##0.#" with vi_VN symbols, then "đ": 1234.56 -> "1.234,6đ".
QString toVexaCurrencyFormat(double amount);

} // namespace DoubleParser
