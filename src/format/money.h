#pragma once

#include <QString>

namespace Money {

// "#,##0.#" with vi_VN symbols, then "đ": 1234.56 -> "1.234,6đ".
QString format(double amount);

} // namespace Money
