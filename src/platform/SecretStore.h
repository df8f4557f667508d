#pragma once

#include <QString>

#include <QCoroTask>

// The outcome of reading a secret. `Unavailable` means no secret store could be reached (or it refused
// access); callers then keep secrets in memory for the life of the process only.
struct SecretReadResult
{
    enum class Status
    {
        Found,
        NotFound,
        Unavailable
    };
    Status status = Status::NotFound;
    QString value;

    bool found() const { return status == Status::Found; }
    bool operator==(const SecretReadResult &) const = default;
};

// The system's store for secrets such as the session token. Every operation suspends until the store
// answers and never throws; writes and deletions answer whether they took effect.
class SecretStore
{
public:
    virtual ~SecretStore() = default;

    virtual QCoro::Task<SecretReadResult> readSecret(QString key) = 0;
    virtual QCoro::Task<bool> writeSecret(QString key, QString value) = 0;
    virtual QCoro::Task<bool> deleteSecret(QString key) = 0;
};
