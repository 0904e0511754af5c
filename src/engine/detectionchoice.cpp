/*
 * Reads and writes the Detector and TonePlan keys in its section of the ini file through clsINI.
 * Values are lowercased before checking, and any missing or unrecognized value leaves the default.
 */
#include "engine/detectionchoice.h"

#include "config/clsini.h"
#include "engine/toneplans.h"

#include <QFileInfo>

bool DetectionChoice::isDetectorName(const QString &name)
{
    return name == QLatin1String(classic) || name == QLatin1String(adaptive);
}

bool DetectionChoice::isPlanName(const QString &name)
{
    // The name must also match in case, which is why read() lowercases the value first.
    return TonePlans::names().contains(name);
}

DetectionChoice DetectionChoice::read(const QString &iniPath)
{
    DetectionChoice choice;
    // clsINI is opened on the folder that holds the file, and each call also passes the file path.
    clsINI ini(QFileInfo(iniPath).absolutePath());
    const QString sec = QLatin1String(section);
    const auto detector = ini.peekKeyValue(QStringLiteral("Detector"), sec, iniPath);
    if (detector && isDetectorName(detector->toLower()))
        choice.detector = detector->toLower();
    const auto plan = ini.peekKeyValue(QStringLiteral("TonePlan"), sec, iniPath);
    if (plan && isPlanName(plan->toLower()))
        choice.plan = plan->toLower();
    return choice;
}

bool DetectionChoice::write(const QString &iniPath, QString *error) const
{
    clsINI ini(QFileInfo(iniPath).absolutePath());
    ini.setKeyValues({{QStringLiteral("Detector"), detector}, {QStringLiteral("TonePlan"), plan}},
                     QLatin1String(section), iniPath);
    if (error)
        *error = ini.lastError();
    // Success means clsINI reported no error after writing both keys.
    return ini.lastError().isEmpty();
}
