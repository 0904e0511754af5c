/*
 * Probes serial ports for modems, each through a short-lived ModemLine with the given command
 * timeout. It reports the path, the system description, the model, voice support and the reason a
 * port can't be used.
 */
#include "lines/modem/modemdiscovery.h"

#include "lines/modem/modemline.h"
#include "lines/modem/modemports.h"

#include <QSerialPortInfo>

ModemDeviceInfo ModemDiscovery::probe(Clock &clock, const QString &path, int timeoutMs)
{
    ModemDeviceInfo info;
    info.path = path;
    info.description = QSerialPortInfo(path).description();
    ModemLine line(clock);
    line.setCommandTimeout(timeoutMs);
    // A port that won't open keeps only its path, its description and the error.
    if (!line.open(path)) {
        info.error = line.lastError();
        return info;
    }
    info.model = line.modelName();
    info.voice = line.hasVoice();
    if (!info.voice)
        info.error = line.lastError();
    line.close();
    return info;
}

QList<ModemDeviceInfo> ModemDiscovery::listDevices(Clock &clock, int timeoutMs)
{
    QList<ModemDeviceInfo> found;
    for (const QString &path : ModemPorts::candidates())
        found.append(probe(clock, path, timeoutMs));
    return found;
}
