#include "json_fields.h"
#include "json.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

const Json *fieldOf(const Json &object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Optionally signed decimal digits and nothing else; out of range gives nothing.
std::optional<qint64> wholeNumber(std::string_view text)
{
    const bool negative = !text.empty() && text.front() == '-';
    const bool hasSign = negative || (!text.empty() && text.front() == '+');
    const std::string_view digits = hasSign ? text.substr(1) : text;
    if (digits.empty())
        return std::nullopt;
    for (const char c : digits)
        if (!isAsciiDigit(c))
            return std::nullopt;

    // from_chars takes a leading '-' but not a '+'.
    const std::string_view number = negative ? text : digits;
    qint64 value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc{} || end != number.data() + number.size())
        return std::nullopt;
    return value;
}

// An optionally signed decimal floating-point text; infinities, NaN and values beyond the
// range of a double are not amounts.
std::optional<double> floatingNumber(std::string_view text)
{
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-')
            return std::nullopt;
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

namespace JsonFields {

// Only texts and integers can have a whole-number text form: a float's text form always has a
// fraction or an exponent (12.0 is written "12.0").
std::optional<qint64> tryParseInt(const Json &object, std::string_view key)
{
    const Json *field = fieldOf(object, key);
    if (!field)
        return std::nullopt;
    if (field->is_string())
        return wholeNumber(field->get_ref<const std::string &>());
    if (field->is_number_integer() && !field->is_number_unsigned())
        return field->get<std::int64_t>();
    if (field->is_number_unsigned()) {
        const auto value = field->get<std::uint64_t>();
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return static_cast<qint64>(value);
    }
    return std::nullopt;
}

std::optional<double> tryParseDouble(const Json &object, std::string_view key)
{
    const Json *field = fieldOf(object, key);
    if (!field)
        return std::nullopt;
    if (field->is_number()) {
        const auto value = field->get<double>();
        return std::isfinite(value) ? std::optional(value) : std::nullopt;
    }
    if (field->is_string())
        return floatingNumber(field->get_ref<const std::string &>());
    return std::nullopt;
}

QString parseString(const Json &object, std::string_view key)
{
    const Json *field = fieldOf(object, key);
    if (!field)
        return QStringLiteral("");
    return textForm(*field);
}

QString textForm(const Json &value)
{
    if (value.is_string()) {
        const auto &text = value.get_ref<const std::string &>();
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
    // Replace rather than throw on text that is not valid UTF-8 inside arrays and objects.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

} // namespace JsonFields
