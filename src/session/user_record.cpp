/*
 * Converts the signed-in user to and from JSON. fromJson throws for a non-object; the name and
 * token go through the shared text reader, while "user_id" takes any kind in text form and a
 * missing id becomes "null". toJson always writes the id as a text.
 */
#include "user_record.h"

#include "json.h"
#include "session_record.h"
#include "json_fields.h"
#include "record_fields.h"

using RecordFields::optionalText;
using RecordFields::textOrNull;

UserRecord UserRecord::fromJson(const Json &object)
{
    if (!object.is_object())
        throw RecordError("The user record is not a JSON object");
    UserRecord user;
    user.userName = optionalText(object, "user_name", "user record");
    user.accessToken = optionalText(object, "access_token", "user record");
    const auto id = object.find("user_id");
    user.userId = id == object.end() ? QStringLiteral("null") : JsonFields::textForm(*id);
    return user;
}

Json UserRecord::toJson() const
{
    Json object = Json::object();
    object["user_name"] = textOrNull(userName);
    object["access_token"] = textOrNull(accessToken);
    object["user_id"] = userId.toStdString();
    return object;
}
