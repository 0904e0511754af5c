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
    struct stat info {};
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
    return QDir().mkdir(path);
}
