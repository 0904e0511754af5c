/*
 * Reads and writes SIP passwords through QtKeychain jobs under a single service name.
 * runKeychainJob runs each job before its result is checked. keyFor builds account keys in the
 * form user@registrar.
 */
#include "ui/sippasswordstore.h"

#include "ui/keychainjob.h"

#include <qt6keychain/keychain.h>

namespace {
const QString service = QStringLiteral("Voralin SIP");
} // namespace

QString SipPasswordStore::keyFor(const QString &user, const QString &registrar)
{
    // Joining user and registrar with '@' keeps separate passwords for the same user at two
    // registrars.
    return user + QLatin1Char('@') + registrar;
}

QString SipPasswordStore::unavailableText()
{
    return QStringLiteral(
        "No secret store is available: the SIP password is asked for once per session and never saved.");
}

std::optional<QString> SipPasswordStore::read(const QString &account, QString *error)
{
    QKeychain::ReadPasswordJob job(service);
    job.setKey(account);
    runKeychainJob(job);
    if (job.error() == QKeychain::NoError)
        return job.textData();
    if (error)
        *error = job.error() == QKeychain::EntryNotFound ? QString() : job.errorString();
    return std::nullopt;
}

bool SipPasswordStore::write(const QString &account, const QString &password, QString *error)
{
    QKeychain::WritePasswordJob job(service);
    job.setKey(account);
    job.setTextData(password);
    runKeychainJob(job);
    if (job.error() == QKeychain::NoError)
        return true;
    if (error)
        *error = job.errorString();
    return false;
}
