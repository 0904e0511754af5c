#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What sets one voice modem chipset apart from another, as data: the driver reads the
// sample-format quirk by the modem's identity, the simulator plays the whole profile.
struct ModemProfile
{
    QString name;                     // short key, e.g. "conexant"
    QString identity;                 // answer to ATI3 / AT+GMM
    QString identityKey;              // what the driver looks for in that answer
    QStringList vsmOffers;            // answer to AT+VSM=?
    QString dialAnswer;               // "OK" or "VCON" once a voice call is dialled
    bool tripledAbort = false;        // honours only DLE DLE DLE ! / DLE DLE DLE ETX after a cancel
    bool eightBitLinearOffset = true; // a plain "8-BIT LINEAR" is offset by 0x80
    bool silenceCommands = true;      // accepts AT+VSD and AT+VIT
    bool lineSelect = true;           // accepts AT+VLS=1; otherwise dials straight from ATD
};

namespace ModemProfiles {
const QList<ModemProfile> &all();
// The profile called name; the generic one when there is none.
ModemProfile byName(const QString &name);
// The profile whose identity text appears in what the modem said about itself.
ModemProfile forIdentity(const QString &identity);
} // namespace ModemProfiles
