/*
 * Holds the Config section of config.ini as a map from key name to text. The key table supplies
 * names and defaults. The constructor reads each key once through clsINI, which writes a missing
 * or empty key back with its default, and keeps the first error it meets. setValue changes only
 * keys already in the map. SaveConfig writes the map in a separate fixed order in one clsINI call,
 * leaving CallTitle out.
 */
#include "config/clsconfig.h"

namespace {

const char *const sectionConfig = "Config";
const char *const keyCallTitle = "CallTitle";

// The order SaveConfig writes in; it differs from the read order and leaves out CallTitle,
// which only ever reaches the file as a default.
const QStringList &saveOrder()
{
    // Built once on first use and then shared; numbered keys are appended stem by stem, so every
    // CtStart key comes before any CtEnd key.
    static const QStringList order = [] {
        QStringList keys {"BusySilenceLowerDuration", "BusySignalUpperDuration", "BusySilenceUpperDuration",
            "BusySignalLowerDuration", "RingBackSilenceLowerDuration", "RingBackSignalLowerDuration",
            "RingBackSignalUpperDuration", "RingBackSilenceUpperDuration", "SilenceSwing", "SignalLowerFrequency",
            "SignalUpperFrequency", "ModemSerial", "AppName", "WaitTime", "RestartCount"};
        // Example: numbered("CtStart", 5) appends CtStart1 through CtStart5.
        const auto numbered = [&keys](const char *stem, int count) {
            for (int i = 1; i <= count; ++i)
                keys << QStringLiteral("%1%2").arg(QLatin1String(stem)).arg(i);
        };
        numbered("CtStart", 5);
        numbered("CtEnd", 5);
        numbered("CtNo", 5);
        numbered("MvStart", 4);
        numbered("MvEnd", 4);
        numbered("MvWave", 4);
        keys << "EnableAutoCall"
             << "EnableAutoShutDown"
             << "AutoShutDown";
        return keys;
    }();
    return order;
}

} // namespace

const QList<clsConfig::Key> &clsConfig::keys()
{
    // Order here is the read order; CtNo and MvWave keys default to empty text, so reading them
    // never fills in a value.
    static const QList<Key> table {
        {"BusySignalLowerDuration", "400"},
        {"BusySignalUpperDuration", "750"},
        {"BusySilenceLowerDuration", "200"},
        {"BusySilenceUpperDuration", "800"},
        {"RingBackSilenceLowerDuration", "3500"},
        {"RingBackSignalLowerDuration", "850"},
        {"RingBackSignalUpperDuration", "1200"},
        {"RingBackSilenceUpperDuration", "5200"},
        {"SilenceSwing", "3500"},
        {"SignalLowerFrequency", "300"},
        {"SignalUpperFrequency", "600"},
        {"ModemSerial", "0000"},
        {"AppName", "0"},
        {"WaitTime", "120"},
        {"RestartCount", "3"},
        {"CtEnd1", "9"},
        {"CtEnd2", "11"},
        {"CtEnd3", "13"},
        {"CtEnd4", "15"},
        {"CtEnd5", "17"},
        {"CtStart1", "8"},
        {"CtStart2", "10"},
        {"CtStart3", "12"},
        {"CtStart4", "14"},
        {"CtStart5", "16"},
        {"CtNo1", ""},
        {"CtNo2", ""},
        {"CtNo3", ""},
        {"CtNo4", ""},
        {"CtNo5", ""},
        {"MvStart1", "1"},
        {"MvStart2", "8"},
        {"MvStart3", "16"},
        {"MvStart4", "25"},
        {"MvEnd1", "7"},
        {"MvEnd2", "15"},
        {"MvEnd3", "24"},
        {"MvEnd4", "31"},
        {"MvWave1", ""},
        {"MvWave2", ""},
        {"MvWave3", ""},
        {"MvWave4", ""},
        {"EnableAutoCall", "0"},
        {"EnableAutoShutDown", "0"},
        {"AutoShutDown", "21"},
        {keyCallTitle, "Tarvo"},
    };
    return table;
}

clsConfig::clsConfig(const QString &dataFolder)
    : m_ini(dataFolder)
{
    // File and section are set before any read, because getKeyValue without a section or file
    // falls back to these.
    m_ini.setInifile(dataFolder + QStringLiteral("/config.ini"));
    m_ini.setSectionName(QLatin1String(sectionConfig));
    // One read per key: a missing or empty key comes back as its default, written to the file.
    for (const Key &key : keys()) {
        const QString name = QLatin1String(key.name);
        m_values.insert(name, m_ini.getKeyValue(name, QLatin1String(key.defaultValue)));
        // Only the first error is kept; later reads may still succeed, but isValid stays false
        // until a save succeeds.
        if (m_error.isEmpty())
            m_error = m_ini.lastError();
    }
}

QString clsConfig::filePath() const
{
    return m_ini.inifile();
}

QString clsConfig::value(const QString &key) const
{
    // QHash::value gives an empty QString for a key not in the table.
    return m_values.value(key);
}

void clsConfig::setValue(const QString &key, const QString &value)
{
    // Only known keys: anything else would never be saved and would only hide a typo.
    const auto it = m_values.find(key);
    // An unknown key is dropped without any sign to the caller.
    if (it != m_values.end())
        *it = value;
}

bool clsConfig::SaveConfig()
{
    // Reasserts the Config section, as the write below uses the instance's current section.
    m_ini.setSectionName(QLatin1String(sectionConfig));
    QList<QPair<QString, QString>> entries;
    for (const QString &key : saveOrder())
        entries.append({key, m_values.value(key)});
    // One write for all keys, so a failure leaves the previous file as it was.
    m_ini.setKeyValues(entries);
    // Replaces any error kept from construction, so a successful save makes isValid true again.
    m_error = m_ini.lastError();
    return m_error.isEmpty();
}
