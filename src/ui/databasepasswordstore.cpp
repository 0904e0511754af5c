#include "ui/databasepasswordstore.h"

#include <QEventLoop>

#include <qt6keychain/keychain.h>

namespace {
const QString service = QStringLiteral("Voralin Database");

// The jobs are asynchronous; start-up needs the answer before it opens the database.
void runJob(QKeychain::Job &job)
{
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.setAutoDelete(false);
    job.start();
    loop.exec();
}
} // namespace

std::optional<QString> DatabasePasswordStore::read(const DatabaseAddress &address)
{
    QKeychain::ReadPasswordJob job(service);
    job.setKey(address.urlWithoutPassword());
    runJob(job);
    if (job.error() == QKeychain::NoError)
        return job.textData();
    return std::nullopt;
}

bool DatabasePasswordStore::write(const DatabaseAddress &address, const QString &password, QString *error)
{
    QKeychain::WritePasswordJob job(service);
    job.setKey(address.urlWithoutPassword());
    job.setTextData(password);
    runJob(job);
    if (job.error() == QKeychain::NoError)
        return true;
    if (error)
        *error = job.errorString();
    return false;
}
