/*
 * Small JSON helpers that let the record readers treat a missing key and a JSON null alike, and
 * let the writers put JSON null for an absent text.
 */
#include "record_fields.h"

#include "json.h"
#include "session_record.h"
#include "json_fields.h"

namespace RecordFields {

const Json *presentValue(const Json &object, const char *key)
{
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

std::optional<QString> optionalText(const Json &object, const char *key, const char *record)
{
    const Json *value = presentValue(object, key);
    if (!value)
        return std::nullopt;
    // A present value of another kind, e.g. "phone": 5, throws; it is not turned into text.
    if (!value->is_string())
        throw RecordError(std::string("\"") + key + "\" of the " + record + " is not a text");
    return JsonFields::textForm(*value);
}

Json textOrNull(const std::optional<QString> &text)
{
    return text ? Json(text->toStdString()) : Json(nullptr);
}

} // namespace RecordFields
