#pragma once

#include "json_fwd.h"

#include <QString>

#include <optional>

// The signed-in user.
struct UserRecord {
    std::optional<QString> userName;
    QString userId;
    std::optional<QString> accessToken;

    // Throws RecordError when "user_name" or "access_token" is neither a text nor null.
    static UserRecord fromJson(const Json &object);
    Json toJson() const;

    // Whether the record names its user: a record read without "user_id" holds the text null.
    static bool hasKnownId(const UserRecord &user)
    {
        const QString id = user.userId.trimmed();
        return !id.isEmpty() && id != u"null";
    }
};
