#pragma once

#include "json.h"

#include <QString>

#include <optional>

// The signed-in user.
struct UserModel {
    std::optional<QString> userName;
    QString userId;
    std::optional<QString> accessToken;

    // Throws RecordError when "user_name" or "access_token" is neither a text nor null.
    static UserModel fromJson(const Json &object);
    Json toJson() const;
};
