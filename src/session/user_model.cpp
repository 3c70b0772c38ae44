/*
 * Reads and writes the signed-in user as JSON. The name and token must be texts or absent; the id
 * accepts any kind, kept in text form, and a missing id becomes the text "null", which toJson then
 * writes back as a text.
 */
#include "user_model.h"

#include "dev_config.h"
#include "map_parser.h"
#include "record_fields.h"

using RecordFields::optionalText;
using RecordFields::textOrNull;

UserModel UserModel::fromJson(const Json &object)
{
    if (!object.is_object())
        throw RecordError("The user record is not a JSON object");
    UserModel user;
    user.userName = optionalText(object, "user_name", "user record");
    user.accessToken = optionalText(object, "access_token", "user record");
    const auto id = object.find("user_id");
    user.userId = id == object.end() ? QStringLiteral("null") : MapParser::textForm(*id);
    return user;
}

Json UserModel::toJson() const
{
    Json object = Json::object();
    object["user_name"] = textOrNull(userName);
    object["access_token"] = textOrNull(accessToken);
    object["user_id"] = userId.toStdString();
    return object;
}
