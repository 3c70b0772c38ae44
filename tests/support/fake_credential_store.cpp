/*
 * Keeps tokens in the public map and answers reads from it without waiting. Each write and clear
 * is logged in operations and then reported to onOperation, so a test sees the map already
 * changed. flush has nothing pending.
 */
#include "fake_credential_store.h"

QCoro::Task<std::optional<QString>> FakeCredentialStore::readToken(const QString &userId)
{
    const auto found = tokens.constFind(userId);
    co_return found == tokens.cend() ? std::nullopt : std::optional(*found);
}

void FakeCredentialStore::writeToken(const QString &userId, const QString &token)
{
    tokens.insert(userId, token);
    operations.append(QStringLiteral("write %1=%2").arg(userId, token));
    if (onOperation)
        onOperation(operations.last());
}

void FakeCredentialStore::clearToken(const QString &userId)
{
    tokens.remove(userId);
    operations.append(QStringLiteral("clear ") + userId);
    if (onOperation)
        onOperation(operations.last());
}

QCoro::Task<void> FakeCredentialStore::flush()
{
    co_return;
}
