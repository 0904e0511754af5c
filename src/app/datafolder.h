#pragma once

#include <QString>
#include <QStringList>

// The data folder holds config.ini, the database, temp.wav, the help pages and exports.
// Chosen by --data-dir DIR, else $VORALIN_HOME, else Qt's AppDataLocation.
struct DataFolderChoice
{
    QString path;  // absolute path, empty when it could not be created
    QString error; // why it could not be created
};

QString dataFolderFromArguments(const QStringList &arguments);
DataFolderChoice resolveDataFolder(const QStringList &arguments);
