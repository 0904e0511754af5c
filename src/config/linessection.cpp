/*
 * Maps the [Lines] section of the given INI file to LinesSettings and back through clsINI. Each
 * key is peeked, and its default stays unless the text parses and fits its range. All three keys
 * are written in one setKeyValues change, and the lastError it leaves decides the result.
 */
#include "config/linessection.h"

#include "config/clsini.h"

#include <QFileInfo>
#include <QStringList>

LinesSettings readLinesSettings(const QString &iniPath, QStringList *unreadable)
{
    LinesSettings settings;
    clsINI ini(QFileInfo(iniPath).absolutePath());
    const QString sec = QLatin1String(LinesSettings::section);
    const auto note = [unreadable](const QString &key) {
        if (unreadable)
            unreadable->append(key);
    };
    if (const auto text = ini.peekKeyValue(QStringLiteral("Channels"), sec, iniPath)) {
        bool ok = false;
        const int channels = text->trimmed().toInt(&ok);
        // "0" and "501" both parse, but each keeps 1 channel and notes Channels.
        if (ok && channels >= 1 && channels <= LinesSettings::maxChannels)
            settings.channels = channels;
        else
            note(QStringLiteral("Channels"));
    }
    if (const auto text = ini.peekKeyValue(QStringLiteral("CallsPerSecond"), sec, iniPath)) {
        bool ok = false;
        const double rate = text->trimmed().toDouble(&ok);
        // Zero and negative rates are refused, "2.5" is taken, and "150" is noted.
        if (ok && rate > 0 && rate <= LinesSettings::maxCallsPerSecond)
            settings.callsPerSecond = rate;
        else
            note(QStringLiteral("CallsPerSecond"));
    }
    if (const auto text = ini.peekKeyValue(QStringLiteral("RtpPorts"), sec, iniPath);
        text && !text->trimmed().isEmpty())
        settings.rtpPorts = text->trimmed();
    return settings;
}

bool writeLinesSettings(const LinesSettings &settings, const QString &iniPath, QString *error)
{
    clsINI ini(QFileInfo(iniPath).absolutePath());
    ini.setKeyValues({{QStringLiteral("Channels"), QString::number(settings.channels)},
                         {QStringLiteral("CallsPerSecond"), QString::number(settings.callsPerSecond)},
                         {QStringLiteral("RtpPorts"), settings.rtpPorts}},
        QLatin1String(LinesSettings::section), iniPath);
    if (error)
        *error = ini.lastError();
    return ini.lastError().isEmpty();
}
