/*
 * Reads and writes a database password through QtKeychain under one fixed service name, keyed by
 * the address's URL without its password, so read finds what write stored for the same address.
 */
#include "ui/databasepasswordstore.h"

#include "ui/keychainjob.h"

#include <qt6keychain/keychain.h>

namespace {
const QString service = QStringLiteral("Voralin Database");
} // namespace

std::optional<QString> DatabasePasswordStore::read(const DatabaseAddress &address)
{
    QKeychain::ReadPasswordJob job(service);
    job.setKey(address.urlWithoutPassword());
    runKeychainJob(job);
    // Any job error, including no entry, reads as nothing.
    if (job.error() == QKeychain::NoError)
        return job.textData();
    return std::nullopt;
}

bool DatabasePasswordStore::write(const DatabaseAddress &address, const QString &password, QString *error)
{
    QKeychain::WritePasswordJob job(service);
    job.setKey(address.urlWithoutPassword());
    job.setTextData(password);
    runKeychainJob(job);
    if (job.error() == QKeychain::NoError)
        return true;
    if (error)
        *error = job.errorString();
    return false;
}
