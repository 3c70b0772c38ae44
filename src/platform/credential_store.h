#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

// The signed-in users' access tokens, one secret entry per user id. Keyed by the user a token was
// issued for, so that a session record naming one user can never be paired with another user's
// token: a record whose user has no entry reads as signed out.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    virtual QCoro::Task<std::optional<QString>> readToken(const QString &userId) = 0;
    // Writes and clears are applied in the order they were asked; flush() tells when they are.
    virtual void writeToken(const QString &userId, const QString &token) = 0;
    virtual void clearToken(const QString &userId) = 0;
    // Completes once every write and clear asked before it has been applied.
    virtual QCoro::Task<void> flush() = 0;
};
