#pragma once

#include "json_fwd.h"

#include <QString>

#include <optional>

// Field readers and writers shared by the session record and the user record.
namespace RecordFields {

// The value under `key`, or null when it is missing or JSON null.
const Json *presentValue(const Json &object, const char *key);
// A text, or absent for missing/null; throws RecordError naming `key` and `record` on another kind.
std::optional<QString> optionalText(const Json &object, const char *key, const char *record);
Json textOrNull(const std::optional<QString> &text);

} // namespace RecordFields
