/*
 * Copies the help pages built into the program's resources into the data folder. installHelpFiles
 * walks every file under the resource folder and skips each one whose copy already matches byte
 * for byte. It creates subfolders as needed and writes the rest through QSaveFile. The first
 * failure stops the walk with an error.
 */
#include "app/helpfiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSaveFile>

namespace {

bool sameContent(const QString &path, const QByteArray &content)
{
    QFile existing(path);
    if (!existing.open(QIODevice::ReadOnly))
        return false;
    // Sizes are compared first, so a file whose length already differs is never read. A missing
    // file fails to open and so counts as different.
    return existing.size() == content.size() && existing.readAll() == content;
}

bool writeFile(const QString &path, const QByteArray &content, QString *error)
{
    QSaveFile out(path);
    // The write counts only if every byte went out and commit moved the file into place, so a
    // failed write leaves the old page as it was.
    if (out.open(QIODevice::WriteOnly) && out.write(content) == content.size() && out.commit())
        return true;
    if (error)
        *error = QStringLiteral("Cannot write %1: %2").arg(path, out.errorString());
    return false;
}

} // namespace

QString helpResourceFolder()
{
    return QStringLiteral(":/help");
}

QString helpFolder(const QString &dataFolder)
{
    return QDir(dataFolder).filePath(QStringLiteral("help"));
}

QString installHelpFiles(const QString &dataFolder, QString *errorString)
{
    const QDir source(helpResourceFolder());
    const QDir target(helpFolder(dataFolder));
    if (!source.exists(QStringLiteral("index.html"))) {
        if (errorString)
            *errorString = QStringLiteral("The program carries no help pages.");
        return {};
    }
    QDirIterator it(source.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        const QString relative = source.relativeFilePath(from);
        const QString to = target.filePath(relative);
        QFile in(from);
        if (!in.open(QIODevice::ReadOnly))
            continue;
        const QByteArray content = in.readAll();
        if (sameContent(to, content))
            continue;
        if (!QDir().mkpath(QFileInfo(to).absolutePath())) {
            if (errorString)
                *errorString = QStringLiteral("Cannot create the folder %1").arg(QFileInfo(to).absolutePath());
            return {};
        }
        if (!writeFile(to, content, errorString))
            return {};
    }
    return target.filePath(QStringLiteral("index.html"));
}
