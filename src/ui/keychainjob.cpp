/*
 * Runs a secret-store job synchronously: a local event loop spins until the job finishes, and the
 * caller keeps the job.
 */
#include "ui/keychainjob.h"

#include <QEventLoop>

#include <qt6keychain/keychain.h>

void runKeychainJob(QKeychain::Job &job)
{
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.setAutoDelete(false);
    job.start();
    loop.exec();
}
