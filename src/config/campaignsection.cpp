/*
 * Reads and writes the calling-window, region and retry keys of the [Campaign] section, turning
 * each text into a parsed setting on read and back into text on write. Reading only peeks, so a
 * missing file or key leaves its setting off. A value that fails to parse is named in the
 * unreadable list instead. Writing compares each wanted text with the file and writes only the
 * keys that differ, in one clsINI call.
 */
#include "config/campaignsection.h"

#include "config/clsini.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QString hoursKey = QStringLiteral("Hours");
const QString daysKey = QStringLiteral("Days");
const QString regionKey = QStringLiteral("Region");
const QString retryKey = QStringLiteral("Retry");

bool isRegionCode(const QString &text)
{
    static const QRegularExpression twoLetters(QStringLiteral("^[A-Za-z]{2}$"));
    return twoLetters.match(text).hasMatch();
}

} // namespace

bool CampaignSettings::operator==(const CampaignSettings &other) const
{
    const auto hoursText = [](const CampaignSettings &s) {
        // Settings are compared by their written text, so two windows that print the same hours
        // and days count as equal.
        return s.hours ? s.hours->hoursText() + QLatin1Char(',') + s.hours->daysText() : QString();
    };
    return hoursText(*this) == hoursText(other) && region == other.region && retries.text() == other.retries.text();
}

CampaignSettings readCampaignSettings(const QString &iniPath, QStringList *unreadable)
{
    CampaignSettings settings;
    clsINI ini(QFileInfo(iniPath).absolutePath());
    const QString sec = QLatin1String(CampaignSettings::section);
    const auto note = [unreadable](const QString &key) {
        if (unreadable)
            unreadable->append(key);
    };
    // Days is read first but only used together with Hours; a Days key without Hours is ignored.
    const QString days = ini.peekKeyValue(daysKey, sec, iniPath).value_or(QString());
    if (const auto hours = ini.peekKeyValue(hoursKey, sec, iniPath)) {
        settings.hours = CallingWindow::parse(*hours, days);
        if (!settings.hours)
            note(CallingWindow::parse(*hours, {}) ? daysKey : hoursKey);
    }
    if (const auto region = ini.peekKeyValue(regionKey, sec, iniPath)) {
        if (isRegionCode(*region))
            settings.region = region->toUpper();
        else
            note(regionKey);
    }
    if (const auto retry = ini.peekKeyValue(retryKey, sec, iniPath)) {
        if (const auto rules = RetryRules::parse(*retry))
            settings.retries = *rules;
        else
            note(retryKey);
    }
    return settings;
}

bool writeCampaignSettings(const CampaignSettings &settings, const QString &iniPath, QString *error)
{
    clsINI ini(QFileInfo(iniPath).absolutePath());
    const QString sec = QLatin1String(CampaignSettings::section);
    // A setting that is off is written as empty text, which peekKeyValue later reports as absent.
    const QList<QPair<QString, QString>> wanted {
        {hoursKey, settings.hours ? settings.hours->hoursText() : QString()},
        {daysKey, settings.hours ? settings.hours->daysText() : QString()},
        {regionKey, settings.region},
        {retryKey, settings.retries.text()},
    };
    QList<QPair<QString, QString>> changed;
    for (const auto &[key, value] : wanted)
        if (ini.peekKeyValue(key, sec, iniPath).value_or(QString()) != value)
            changed.append({key, value});
    if (changed.isEmpty())
        return true;
    ini.setKeyValues(changed, sec, iniPath);
    if (error)
        *error = ini.lastError();
    return ini.lastError().isEmpty();
}
