#pragma once

#include "json_fwd.h"

#include <QString>

#include <optional>
#include <string_view>

// Field readers over decoded JSON objects. None of them throws.
namespace JsonFields {

// The value's text form as a whole decimal number (12 and "12" give 12; 12.0 does not).
std::optional<qint64> tryParseInt(const Json &object, std::string_view key);
inline qint64 parseInt(const Json &object, std::string_view key, qint64 defaultValue = 0)
{
    return tryParseInt(object, key).value_or(defaultValue);
}
// A finite number, or a text of one; nothing for anything else (absent, null, other texts,
// booleans, arrays, objects).
std::optional<double> tryParseDouble(const Json &object, std::string_view key);
inline double parseDouble(const Json &object, std::string_view key)
{
    return tryParseDouble(object, key).value_or(0.0);
}
QString parseString(const Json &object, std::string_view key);

// Text form of any JSON value: a text unchanged, a number in decimal, a boolean as true/false,
// null as "null", arrays and objects as compact JSON.
QString textForm(const Json &value);

} // namespace JsonFields
