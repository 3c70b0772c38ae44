#pragma once

#include "credential_store.h"

#include <QStringList>

// Credential store for tests: answers at once from memory.
class FakeCredentialStore : public CredentialStore {
public:
    QCoro::Task<std::optional<QString>> readToken() override;
    void writeToken(const QString &token) override;
    void clearToken() override;

    // Open to tests for seeding and inspection.
    std::optional<QString> token;
    // Every write and clear, in order ("write <token>", "clear").
    QStringList operations;
};
