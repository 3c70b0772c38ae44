#include "user_model.h"

#include "dev_config.h"
#include "map_parser.h"

namespace {

std::optional<QString> optionalText(const Json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    if (!found->is_string())
        throw RecordError(std::string("\"") + key + "\" of the user record is not a text");
    return MapParser::textForm(*found);
}

Json textOrNull(const std::optional<QString> &text)
{
    return text ? Json(text->toStdString()) : Json(nullptr);
}

} // namespace

UserModel UserModel::fromJson(const Json &object)
{
    if (!object.is_object())
        throw RecordError("The user record is not a JSON object");
    UserModel user;
    user.userName = optionalText(object, "user_name");
    user.accessToken = optionalText(object, "access_token");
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
