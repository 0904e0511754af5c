/*
 * Builds the list of serial device paths to try for a voice modem, and the message for a port this
 * user may not open. candidates merges the enumerated ports with /dev ttyACM and ttyUSB entries,
 * then moves every non-ttyS path ahead.
 */
#include "lines/modem/modemports.h"

#include <QDir>
#include <QSerialPortInfo>

#include <algorithm>

QStringList ModemPorts::candidates()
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
        // Skips paths the enumeration already reported, so each device is listed once.
        if (!ports.contains(path))
            ports.append(path);
    }
    // USB modems first: a desktop's built-in ttyS ports are rarely modems.
    std::stable_partition(
        ports.begin(), ports.end(), [](const QString &p) { return !p.contains(QLatin1String("/ttyS")); });
    return ports;
}

QString ModemPorts::permissionMessage(const QString &path)
{
    // Only the port path varies, filling the single %1.
    return QStringLiteral("No permission to open %1. Add your user to the dialout group "
                          "(sudo usermod -aG dialout $USER), then log out and in again.")
        .arg(path);
}
