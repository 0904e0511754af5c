/*
 * Joins the host name and the data folder's absolute path with a colon.
 */
#include "app/workstationname.h"

#include <QFileInfo>
#include <QSysInfo>

QString defaultWorkstationName(const QString &dataFolder)
{
    return QSysInfo::machineHostName() + QLatin1Char(':') + QFileInfo(dataFolder).absoluteFilePath();
}
