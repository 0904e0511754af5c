#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

// One program writing to a data folder at a time (the window, or a headless run, init or
// Do-Not-Call import): a lock file in the folder, held for the whole run.
// A lock left behind by a crashed process is taken over (its owner is no longer running).
class SingleInstance
{
public:
    enum class Result { Acquired, HeldByOther, Failed };

    explicit SingleInstance(const QString &dataFolder);
    ~SingleInstance();

    // Takes the lock. On HeldByOther and Failed nothing new is left in the folder.
    Result tryAcquire();
    bool isHeld() const { return m_lock && m_lock->isLocked(); }
    QString lockFilePath() const { return m_path; }
    // Why tryAcquire() failed (Failed only).
    QString errorString() const { return m_error; }

    // What a program refused the folder is told: why the lock failed, or that another
    // program holds it.
    static QString inUseText(const QString &dataFolder, const QString &error);
    static QString lockFileName() { return QStringLiteral(".voralin.lock"); }

private:
    QString m_path;
    QString m_error;
    std::unique_ptr<QLockFile> m_lock;
};
