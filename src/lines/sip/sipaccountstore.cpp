/*
 * Reads and writes the [SIP] section of config.ini through clsINI: load() starts from SipAccount's
 * defaults and overrides only the keys present, save() writes five of its fields.
 */
#include "lines/sip/sipaccountstore.h"

#include "config/clsini.h"

#include <QFileInfo>

namespace {
const QString section = QStringLiteral("SIP");
}

namespace SipAccountStore {

SipAccount load(const QString &iniPath)
{
    clsINI ini(QFileInfo(iniPath).absolutePath());
    SipAccount account;
    auto read = [&](const char *key) { return ini.peekKeyValue(QString::fromLatin1(key), section, iniPath); };
    account.registrar = read("Registrar").value_or(QString());
    account.user = read("User").value_or(QString());
    account.authUser = read("AuthUser").value_or(QString());
    if (const auto transport = read("Transport"))
        account.transport = SipAccount::transportFromName(*transport).value_or(SipAccount::Transport::Udp);
    // Absent, the dial format keeps its default.
    if (const auto format = read("DialFormat"))
        account.dialFormat = *format;
    // Written by hand for a private PBX; save() leaves it as it is.
    account.caFile = read("CaFile").value_or(QString());
    return account;
}

bool save(const QString &iniPath, const SipAccount &account, QString *error)
{
    clsINI ini(QFileInfo(iniPath).absolutePath());
    // The password, CaFile and the RTP port range are not among the keys written.
    ini.setKeyValues({{QStringLiteral("Registrar"), account.registrar}, {QStringLiteral("User"), account.user},
                         {QStringLiteral("AuthUser"), account.authUser},
                         {QStringLiteral("Transport"), SipAccount::transportName(account.transport)},
                         {QStringLiteral("DialFormat"), account.dialFormat}},
        section, iniPath);
    if (error)
        *error = ini.lastError();
    // Success is judged by clsINI reporting no error after the write.
    return ini.lastError().isEmpty();
}

} // namespace SipAccountStore
