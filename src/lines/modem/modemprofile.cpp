#include "lines/modem/modemprofile.h"

namespace {

QList<ModemProfile> makeProfiles()
{
    QList<ModemProfile> list;
    // A modem that follows the recommendation to the letter.
    list.append({.name = QStringLiteral("generic"),
        .identity = QStringLiteral("V253 VOICE MODEM"),
        .identityKey = QStringLiteral("V253 VOICE"),
        .vsmOffers = {QStringLiteral(R"(1,"16-BIT LINEAR",16,0,(8000),(0),(0))"),
            QStringLiteral(R"(2,"8-BIT LINEAR",8,0,(8000),(0),(0))")},
        .dialAnswer = QStringLiteral("OK")});
    // Conexant (ex-Rockwell) chips, e.g. the CX93001 in most cheap USB voice modems.
    list.append({.name = QStringLiteral("conexant"),
        .identity = QStringLiteral("CX93001-EIS_V0.2002-V92"),
        .identityKey = QStringLiteral("CX930"),
        .vsmOffers = {QStringLiteral(R"(0,"SIGNED PCM",8,0,(7200,8000,11025),(0),(0))"),
            QStringLiteral(R"(1,"UNSIGNED PCM",8,0,(7200,8000,11025),(0),(0))"),
            QStringLiteral(R"(128,"8-BIT LINEAR",8,0,(7200,8000,11025),(0),(0))"),
            QStringLiteral(R"(129,"16-BIT LINEAR",16,0,(7200,8000,11025),(0),(0))"),
            QStringLiteral(R"(131,"8-BIT ULAW",8,0,(8000),(0),(0))"),
            QStringLiteral(R"(132,"IMA ADPCM",4,0,(7200,8000,11025),(0),(0))")},
        .dialAnswer = QStringLiteral("OK")});
    // U.S. Robotics 5637 and relatives: no 16-bit mode; VCON once the call is up.
    list.append({.name = QStringLiteral("usr"),
        .identity = QStringLiteral("U.S. Robotics 56K FAX USB V1.2.23"),
        .identityKey = QStringLiteral("U.S. Robotics"),
        .vsmOffers = {QStringLiteral(R"(128,"8-BIT LINEAR",8,0,(8000),(0),(0))"),
            QStringLiteral(R"(130,"ULAW",8,0,(8000),(0),(0))"), QStringLiteral(R"(131,"ALAW",8,0,(8000),(0),(0))")},
        .dialAnswer = QStringLiteral("VCON")});
    // Agere/LSI soft modems: only the tripled DLE forms stop a recording or a cancelled play.
    list.append({.name = QStringLiteral("agere"),
        .identity = QStringLiteral("LT V.92 Data+Fax Modem Version 8.30"),
        .identityKey = QStringLiteral("LT V.92"),
        .vsmOffers = {QStringLiteral(R"(0,"8-BIT LINEAR",8,0,(8000),(0),(0))"),
            QStringLiteral(R"(4,"G.711U",8,0,(8000),(0),(0))")},
        .dialAnswer = QStringLiteral("VCON"),
        .tripledAbort = true,
        .eightBitLinearOffset = false});
    // Silicon Labs Si2493 class: signed 8-bit only, no silence commands, dials from ATD alone.
    list.append({.name = QStringLiteral("silabs"),
        .identity = QStringLiteral("Si2493 Revision F"),
        .identityKey = QStringLiteral("Si249"),
        .vsmOffers = {QStringLiteral(R"(1,"8-BIT LINEAR",8,0,(8000),(0),(0))")},
        .dialAnswer = QStringLiteral("OK"),
        .eightBitLinearOffset = false,
        .silenceCommands = false,
        .lineSelect = false});
    return list;
}

} // namespace

const QList<ModemProfile> &ModemProfiles::all()
{
    static const QList<ModemProfile> profiles = makeProfiles();
    return profiles;
}

ModemProfile ModemProfiles::byName(const QString &name)
{
    for (const auto &p : all()) {
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return p;
    }
    return all().first();
}

ModemProfile ModemProfiles::forIdentity(const QString &identity)
{
    for (const auto &p : all()) {
        if (identity.contains(p.identityKey, Qt::CaseInsensitive))
            return p;
    }
    return all().first();
}
