#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

// One secret entry of the program's own: the signed-in user's access token.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    virtual QCoro::Task<std::optional<QString>> readToken() = 0;
    // Writes and clears are applied in the order they were asked; callers do not wait.
    virtual void writeToken(const QString &token) = 0;
    virtual void clearToken() = 0;
};
