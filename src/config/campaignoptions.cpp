/*
 * Reads and writes the five text options of the [Campaign] section through a table that pairs each
 * key name with a member pointer, so both directions walk the same list. Reading only peeks, trims
 * each value, and blanks any opt-out key or caller ID that the rules refuse. Writing compares each
 * field with the trimmed file value and hands only the differing keys to one clsINI write.
 */
#include "config/campaignoptions.h"

#include "config/clsini.h"

#include <QFileInfo>
#include <QList>
#include <QPair>

#include <array>

namespace {

struct Key
{
    const char *name;
    QString CampaignOptions::*field;
};

const std::array<Key, 5> keys {{{"OptOutKey", &CampaignOptions::optOutKey},
    {"OptOutConfirmation", &CampaignOptions::optOutConfirmation}, {"CallerId", &CampaignOptions::callerId},
    {"CallerName", &CampaignOptions::callerName}, {"MessageVoice", &CampaignOptions::messageVoice}}};

} // namespace

namespace CampaignOptionRules {

bool isOptOutKey(const QString &key)
{
    // Empty passes as no key; otherwise exactly one character from the list is needed, so "10" or
    // a lowercase "a" fail.
    return key.isEmpty() || (key.size() == 1 && QStringLiteral("0123456789*#ABCD").contains(key.at(0)));
}

bool isCallerId(const QString &number)
{
    // One leading + is dropped before the digit check, so "+4930123" passes while "++49" or a lone
    // "+" do not.
    const QString digits = number.startsWith(QLatin1Char('+')) ? number.mid(1) : number;
    if (number.isEmpty())
        return true;
    if (digits.isEmpty() || digits.size() > 32)
        return false;
    for (const QChar c : digits)
        if (!c.isDigit() || c.unicode() > 0x7f)
            return false;
    return true;
}

} // namespace CampaignOptionRules

CampaignOptions readCampaignOptions(const QString &iniPath, QStringList *unreadable)
{
    CampaignOptions options;
    clsINI ini(QFileInfo(iniPath).absolutePath());
    const QString sec = QLatin1String(CampaignOptions::section);
    for (const Key &key : keys)
        if (const auto text = ini.peekKeyValue(QLatin1String(key.name), sec, iniPath))
            options.*key.field = text->trimmed();
    const auto refuse = [unreadable](const char *key, QString &value) {
        value.clear();
        if (unreadable)
            unreadable->append(QLatin1String(key));
    };
    if (!CampaignOptionRules::isOptOutKey(options.optOutKey))
        refuse("OptOutKey", options.optOutKey);
    if (!CampaignOptionRules::isCallerId(options.callerId))
        refuse("CallerId", options.callerId);
    return options;
}

bool writeCampaignOptions(const CampaignOptions &options, const QString &iniPath, QString *error)
{
    clsINI ini(QFileInfo(iniPath).absolutePath());
    const QString sec = QLatin1String(CampaignOptions::section);
    QList<QPair<QString, QString>> changed;
    for (const Key &key : keys) {
        const QString name = QLatin1String(key.name);
        // A file value that differs only in surrounding blanks counts as unchanged and is not
        // rewritten.
        const QString now = ini.peekKeyValue(name, sec, iniPath).value_or(QString()).trimmed();
        if (now != options.*key.field)
            changed.append({name, options.*key.field});
    }
    if (error)
        error->clear();
    // When nothing differs there is no write, so a missing file is not created and an existing one
    // is not touched.
    if (changed.isEmpty())
        return true;
    ini.setKeyValues(changed, sec, iniPath);
    if (error)
        *error = ini.lastError();
    return ini.lastError().isEmpty();
}
