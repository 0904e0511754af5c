/*
 * Reads and writes the [Detection] choice, and reads the classic detector's [Config] values, from
 * the given INI file through clsINI. Reading only peeks, so it never creates or changes the file.
 * A value that fails its check leaves the DetectionChoice default in place. Writing sends every
 * key in one setKeyValues change, and the lastError it leaves decides the result.
 */
#include "config/detectionsection.h"

#include "config/clsini.h"
#include "config/tonesfile.h"
#include "detection/detectorsettings.h"

#include <QFileInfo>

DetectionChoice readDetectionChoice(const QString &iniPath)
{
    DetectionChoice choice;
    // The operator's own tones live beside config.ini and decide which plan names exist.
    TonesFile::load(QFileInfo(iniPath).absolutePath());
    clsINI ini(QFileInfo(iniPath).absolutePath());
    const QString sec = QLatin1String(DetectionChoice::section);
    const auto detector = ini.peekKeyValue(QStringLiteral("Detector"), sec, iniPath);
    if (detector && DetectionChoice::isDetectorName(detector->toLower()))
        choice.detector = detector->toLower();
    const auto plan = ini.peekKeyValue(QStringLiteral("TonePlan"), sec, iniPath);
    if (plan && DetectionChoice::isPlanName(plan->toLower()))
        choice.plan = plan->toLower();
    const auto onMachine = ini.peekKeyValue(QStringLiteral("OnMachine"), sec, iniPath);
    // parse only decides whether the text is valid; the text is stored trimmed and lowercased, not
    // the parsed value.
    if (onMachine && OnMachineSetting::parse(*onMachine, nullptr))
        choice.onMachine = onMachine->trimmed().toLower();
    return choice;
}

bool writeDetectionChoice(const DetectionChoice &choice, const QString &iniPath, QString *error)
{
    clsINI ini(QFileInfo(iniPath).absolutePath());
    QList<std::pair<QString, QString>> values {
        {QStringLiteral("Detector"), choice.detector}, {QStringLiteral("TonePlan"), choice.plan}};
    // Written once chosen, so a file that never had it keeps the detector's default.
    if (!choice.onMachine.isEmpty())
        values.append({QStringLiteral("OnMachine"), choice.onMachine});
    ini.setKeyValues(values, QLatin1String(DetectionChoice::section), iniPath);
    if (error)
        *error = ini.lastError();
    return ini.lastError().isEmpty();
}

QMap<QString, QString> readClassicDetectorValues(const QString &iniPath)
{
    QMap<QString, QString> values;
    clsINI ini(QFileInfo(iniPath).absolutePath());
    for (int k = 0; k < DetectorSettings::KeyCount; ++k) {
        const QString key = DetectorSettings::keyName(DetectorSettings::Key(k));
        // Keys that are absent or empty in [Config] are left out of the map, so callers see only
        // what the file sets.
        if (const auto v = ini.peekKeyValue(key, QStringLiteral("Config"), iniPath))
            values.insert(key, *v);
    }
    return values;
}
