/*
 * Checks paths before they are used: whether a file exists, whether a folder exists, creating a
 * folder, and whether a path is a regular file. FileExists and regularFileProblem call stat
 * directly, so they can tell a missing entry from one that could not be examined. Both give way on
 * a failed lookup and leave the real error to whoever opens the file.
 */
#include "common/filechecks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

bool FileExists(const QString &path)
{
    if (path.isEmpty())
        return false;
    struct stat info
    {
    };
    // stat follows symbolic links, so a link to a file counts as existing and a link to a folder
    // does not.
    if (::stat(QFile::encodeName(path).constData(), &info) == 0)
        return !S_ISDIR(info.st_mode);
    // Only a definite "not there" is a no; any other failure means we could not ask.
    return errno != ENOENT && errno != ENOTDIR;
}

bool FolderExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

bool CreateFolder(const QString &path)
{
    if (path.isEmpty())
        return false;
    // QDir::mkdir makes only the last level of the path.
    return QDir().mkdir(path);
}

QString regularFileProblem(const QString &path)
{
    struct stat info
    {
    };
    // An empty path or any stat failure raises no objection here.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QString();
    if (S_ISREG(info.st_mode))
        return QString();
    if (S_ISFIFO(info.st_mode))
        return QStringLiteral("it is a named pipe (FIFO), not a regular file");
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("it is a folder, not a regular file");
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        return QStringLiteral("it is a device, not a regular file");
    if (S_ISSOCK(info.st_mode))
        return QStringLiteral("it is a socket, not a regular file");
    return QStringLiteral("it is not a regular file");
}
