#include "app/singleinstance.h"

#include <QDir>
#include <QFileInfo>

SingleInstance::SingleInstance(const QString &dataFolder)
    : m_path(QDir(dataFolder).filePath(lockFileName()))
{}

SingleInstance::~SingleInstance() = default;

SingleInstance::Result SingleInstance::tryAcquire()
{
    if (isHeld())
        return Result::Acquired;
    m_error.clear();
    // Never create the folder here: a missing folder is a start-up error, not a free lock.
    if (!QFileInfo(QFileInfo(m_path).absolutePath()).isDir()) {
        m_error = QStringLiteral("The data folder %1 does not exist.").arg(QFileInfo(m_path).absolutePath());
        return Result::Failed;
    }
    auto lock = std::make_unique<QLockFile>(m_path);
    // Staleness by age alone would let a second copy in after a long run; only a dead
    // owner makes the lock stale.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        m_lock = std::move(lock);
        return Result::Acquired;
    }
    switch (lock->error()) {
    case QLockFile::LockFailedError:
        return Result::HeldByOther;
    case QLockFile::PermissionError:
        m_error = QStringLiteral("No permission to create %1.").arg(m_path);
        break;
    default:
        m_error = QStringLiteral("Could not create %1.").arg(m_path);
        break;
    }
    return Result::Failed;
}

QString SingleInstance::inUseText(const QString &dataFolder, const QString &error)
{
    if (!error.isEmpty())
        return error;
    return QStringLiteral("Another Voralin program is using the data folder %1; close it first.").arg(dataFolder);
}
