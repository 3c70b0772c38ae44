/*
 * Reads and writes the session record as JSON and gives it equality and a hash for Qt containers.
 * fromJson checks the kind of each field and throws RecordError on a mismatch; toJson writes all
 * five keys, JSON null for anything absent, so that a written record reads back with the same
 * fields.
 */
#include "session_record.h"

#include "json.h"
#include "json_fields.h"
#include "record_fields.h"

#include <QHash>

using RecordFields::optionalText;
using RecordFields::presentValue;
using RecordFields::textOrNull;

SessionRecord SessionRecord::fromJson(const Json &object)
{
    if (!object.is_object())
        throw RecordError("The session record is not a JSON object");
    SessionRecord config;
    const Json *flavor = presentValue(object, "flavor");
    // The flavor is not kind-checked: any present value is kept in its text form, whereas phone
    // and selectedService must be texts.
    config.flavor = flavor ? std::optional(JsonFields::textForm(*flavor)) : std::nullopt;
    if (const Json *user = presentValue(object, "userInfo")) {
        if (!user->is_object())
            throw RecordError("\"userInfo\" of the session record is not an object");
        config.userInfo = std::make_shared<UserRecord>(UserRecord::fromJson(*user));
    }
    config.phone = optionalText(object, "phone", "session record");
    // So 2000000.0 is read, while 2000000 throws RecordError; a missing or null cap keeps the
    // default 2000000.0.
    if (const Json *cap = presentValue(object, "maxVazaZoro")) {
        // A whole number written without a fraction is an integer, which the record never holds.
        if (!cap->is_number_float())
            throw RecordError(
                "\"maxVazaZoro\" of the session record is not a floating-point number");
        config.cap = cap->get<double>();
    }
    config.selectedService = optionalText(object, "selectedService", "session record");
    return config;
}

Json SessionRecord::toJson() const
{
    Json object = Json::object();
    object["flavor"] = textOrNull(flavor);
    object["userInfo"] = userInfo ? userInfo->toJson() : Json(nullptr);
    object["phone"] = textOrNull(phone);
    object["maxVazaZoro"] = cap;
    object["selectedService"] = textOrNull(selectedService);
    return object;
}

bool operator==(const SessionRecord &a, const SessionRecord &b)
{
    return a.flavor == b.flavor && a.userInfo == b.userInfo && a.phone == b.phone;
}

size_t qHash(const SessionRecord &config, size_t seed) noexcept
{
    const auto textHash = [seed](const std::optional<QString> &text) {
        return text ? qHash(*text, seed) : qHash(nullptr, seed);
    };
    // Hashes exactly the three fields operator== compares, the user by its pointer, so records
    // that compare equal hash alike.
    return textHash(config.flavor) ^ qHash(config.userInfo.get(), seed) ^ textHash(config.phone);
}
