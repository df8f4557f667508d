#pragma once

#include "platform/SecretStore.h"

// Secrets kept by the desktop's secret service (Secret Service API, KWallet) through QtKeychain, under
// one service name. There is deliberately no plaintext fallback: without a secret service every
// operation reports that the store is unavailable.
class KeychainSecretStore final : public SecretStore
{
public:
    // `service` names the entries' owner in the secret service; the application's bundle identifier
    // by default.
    explicit KeychainSecretStore(QString service = {});

    QCoro::Task<SecretReadResult> readSecret(QString key) override;
    QCoro::Task<bool> writeSecret(QString key, QString value) override;
    QCoro::Task<bool> deleteSecret(QString key) override;

private:
    QString m_service;
};
