#include "fake_credential_store.h"

QCoro::Task<std::optional<QString>> FakeCredentialStore::readToken()
{
    co_return token;
}

void FakeCredentialStore::writeToken(const QString &token)
{
    this->token = token;
    operations.append(QStringLiteral("write ") + token);
}

void FakeCredentialStore::clearToken()
{
    token.reset();
    operations.append(QStringLiteral("clear"));
}
