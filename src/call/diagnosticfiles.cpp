/*
 * Prepares an owner-only folder and creates each call's .wav and .txt pair with exclusive,
 * no-follow opens, trying numbered suffixes when a name is taken, so both files exist empty before
 * anything writes into them.
 */
#include "call/diagnosticfiles.h"

#include "common/dialtext.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Opens path new, never through a link; false with errno kept when it exists or fails.
bool createNew(const QString &path)
{
    // O_EXCL fails with EEXIST if anything is at path and O_NOFOLLOW with ELOOP if it is a link;
    // the descriptor is closed at once, leaving an empty file asked for with mode 0600.
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace

namespace DiagnosticFiles {

QString prepareFolder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("Cannot create %1: %2").arg(folder, systemError(errno));
    struct stat info
    {
    };
    // lstat looks at the entry itself, so a link to a folder fails the S_ISDIR check below.
    if (::lstat(path.constData(), &info) != 0)
        return QStringLiteral("Cannot use %1: %2").arg(folder, systemError(errno));
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return QStringLiteral("Cannot use %1: it is not a folder of this user").arg(folder);
    // Any group or other bit, as in 0755, is cleared by setting 0700.
    if ((info.st_mode & 0077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return QStringLiteral("Cannot use %1: %2").arg(folder, systemError(errno));
    return QString();
}

QString numberForFileName(const QString &number)
{
    QString kept;
    // Only ASCII digits pass the digit test, so digits of other scripts are dropped along with
    // spaces and other signs.
    for (const QChar c : DialText::normalized(number)) {
        if (c.isDigit() && c.unicode() < 128)
            kept += c;
        else if (c == u'+' || c == u'*' || c == u'#')
            kept += c;
    }
    return kept;
}

QString createCallFiles(const QString &folder, const QString &number, const QString &stamp, QString *error)
{
    const QString name = numberForFileName(number) + QStringLiteral("---") + stamp;
    // Attempt 1 uses the name as it is; later ones add -2 up to -100.
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const QString base = QDir(folder).filePath(attempt == 1 ? name : name + QStringLiteral("-%1").arg(attempt));
        const QString wav = base + QStringLiteral(".wav");
        if (!createNew(wav)) {
            if (errno == EEXIST || errno == ELOOP)
                continue;
            break;
        }
        if (createNew(base + QStringLiteral(".txt")))
            return base;
        // errno is saved before QFile::remove can change it, and the .wav is removed so no lone
        // half of a pair is left.
        const int failure = errno;
        QFile::remove(wav);
        if (failure != EEXIST && failure != ELOOP) {
            errno = failure;
            break;
        }
    }
    if (error)
        *error = QStringLiteral("Cannot create a diagnostic file in %1: %2").arg(folder, systemError(errno));
    return QString();
}

} // namespace DiagnosticFiles
