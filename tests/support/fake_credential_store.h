#pragma once

#include "credential_store.h"

#include <QMap>
#include <QStringList>

#include <functional>

// Credential store for tests: answers at once from memory.
class FakeCredentialStore : public CredentialStore {
public:
    QCoro::Task<std::optional<QString>> readToken(const QString &userId) override;
    void writeToken(const QString &userId, const QString &token) override;
    void clearToken(const QString &userId) override;
    QCoro::Task<void> flush() override;

    // Open to tests for seeding and inspection: user id to token.
    QMap<QString, QString> tokens;
    // Every write and clear, in order ("write <user>=<token>", "clear <user>").
    QStringList operations;
    // Called with each operation as it is applied, for tests that look at what else was stored
    // at that moment.
    std::function<void(const QString &operation)> onOperation;
};
