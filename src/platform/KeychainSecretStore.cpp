/*
 * Runs each read, write and deletion as a QtKeychain job for one service name: the job is made
 * with its key, started and awaited until it signals finished, and its error code becomes the
 * result.
 */
#include "platform/KeychainSecretStore.h"

#include <memory>

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

#include "KnackmapConfig.h"

namespace {

template <typename JobType>
std::unique_ptr<JobType> makeJob(const QString &service, const QString &key)
{
    auto job = std::make_unique<JobType>(service);
    // Auto-deletion is off so that the job outlives its finished signal and its error and data can
    // still be read; the unique_ptr frees it when the calling coroutine ends.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

QCoro::Task<void> run(QKeychain::Job *job)
{
    // The awaiter is made before start so that a finished signal sent while the job starts is
    // still caught.
    auto finished = qCoro(job, &QKeychain::Job::finished);
    job->start();
    co_await std::move(finished);
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service)
    : m_service(service.isEmpty() ? QString::fromLatin1(knackmap::config::kBundleIdentifier)
                                  : std::move(service))
{}

QCoro::Task<SecretReadResult> KeychainSecretStore::readSecret(QString key)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
    co_await run(job.get());
    switch (job->error()) {
    case QKeychain::NoError:
        co_return SecretReadResult{SecretReadResult::Status::Found, job->textData()};
    case QKeychain::EntryNotFound:
        co_return SecretReadResult{SecretReadResult::Status::NotFound, {}};
    // Any other error, such as no secret service or refused access, reads as Unavailable.
    default:
        co_return SecretReadResult{SecretReadResult::Status::Unavailable, {}};
    }
}

QCoro::Task<bool> KeychainSecretStore::writeSecret(QString key, QString value)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
    job->setTextData(value);
    co_await run(job.get());
    co_return job->error() == QKeychain::NoError;
}

QCoro::Task<bool> KeychainSecretStore::deleteSecret(QString key)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
    co_await run(job.get());
    // A missing entry is already what the caller asked for.
    co_return job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound;
}
