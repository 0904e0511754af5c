#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class Clock;

// One serial port as the device chooser shows it.
struct ModemDeviceInfo
{
    QString path;        // e.g. /dev/ttyACM0
    QString description; // what the system says about the port
    QString model;       // what the modem says about itself; empty when nothing answered
    bool voice = false;  // offers the voice class
    QString error;       // why it cannot be used, e.g. the dialout permission message
};

namespace ModemDiscovery {
// Ports worth probing: the system's serial ports plus USB modems it may not list.
QStringList candidatePorts();
// Opens path briefly and asks the modem what it is; gives up after about timeoutMs.
ModemDeviceInfo probe(Clock &clock, const QString &path, int timeoutMs = 600);
// Every candidate port, probed; for the device chooser.
QList<ModemDeviceInfo> listDevices(Clock &clock, int timeoutMs = 600);
// The first port with a voice modem; an empty path when there is none.
ModemDeviceInfo firstVoiceModem(Clock &clock, int timeoutMs = 600);
// The text shown when the port exists but this user may not open it.
QString permissionMessage(const QString &path);
} // namespace ModemDiscovery
