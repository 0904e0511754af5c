#include "lines/modem/modemdiscovery.h"

#include "lines/modem/modemline.h"

#include <QDir>
#include <QSerialPortInfo>

#include <algorithm>

QStringList ModemDiscovery::candidatePorts()
{
    QStringList ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        ports.append(info.systemLocation());
    // Not every system reports USB modems through the port enumeration.
    const QStringList usb = QDir(QStringLiteral("/dev"))
                                .entryList({QStringLiteral("ttyACM*"), QStringLiteral("ttyUSB*")},
                                           QDir::System | QDir::Files, QDir::Name);
    for (const QString &name : usb) {
        const QString path = QStringLiteral("/dev/") + name;
        if (!ports.contains(path))
            ports.append(path);
    }
    // USB modems first: a desktop's built-in ttyS ports are rarely modems.
    std::stable_partition(ports.begin(), ports.end(),
                          [](const QString &p) { return !p.contains(QLatin1String("/ttyS")); });
    return ports;
}

ModemDeviceInfo ModemDiscovery::probe(Clock &clock, const QString &path, int timeoutMs)
{
    ModemDeviceInfo info;
    info.path = path;
    info.description = QSerialPortInfo(path).description();
    ModemLine line(clock);
    line.setCommandTimeout(timeoutMs);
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
    for (const QString &path : candidatePorts())
        found.append(probe(clock, path, timeoutMs));
    return found;
}

ModemDeviceInfo ModemDiscovery::firstVoiceModem(Clock &clock, int timeoutMs)
{
    for (const QString &path : candidatePorts()) {
        ModemDeviceInfo info = probe(clock, path, timeoutMs);
        if (info.voice)
            return info;
    }
    return {};
}

QString ModemDiscovery::permissionMessage(const QString &path)
{
    return QStringLiteral("No permission to open %1. Add your user to the dialout group "
                          "(sudo usermod -aG dialout $USER), then log out and in again.")
        .arg(path);
}
