/*
 * Picks and prepares the data folder. dataFolderFromArguments takes the first data-dir flag in the
 * raw argument list, else the environment, else Qt's location. resolveDataFolder turns that into
 * an absolute, cleaned path and creates it when it is missing.
 */
#include "app/datafolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString dataFolderFromArguments(const QStringList &arguments)
{
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        // A trailing --data-dir with no value after it is passed over, and the scan goes on, so a
        // later --data-dir=DIR can still match.
        if (arg == QLatin1String("--data-dir") && i + 1 < arguments.size())
            return arguments.at(i + 1);
        if (arg.startsWith(QLatin1String("--data-dir=")))
            return arg.mid(int(qstrlen("--data-dir=")));
    }
    const QString fromEnv = qEnvironmentVariable("VORALIN_HOME");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

DataFolderChoice resolveDataFolder(const QStringList &arguments)
{
    const QString wanted = dataFolderFromArguments(arguments);
    if (wanted.isEmpty())
        return {{}, QStringLiteral("no data folder could be determined")};
    const QString absolute = QFileInfo(wanted).absoluteFilePath();
    QFileInfo info(absolute);
    if (info.exists() && !info.isDir())
        return {{}, QStringLiteral("%1 exists and is not a folder").arg(absolute)};
    if (!info.exists() && !QDir().mkpath(absolute))
        return {{}, QStringLiteral("cannot create the folder %1").arg(absolute)};
    return {QDir::cleanPath(absolute), {}};
}
