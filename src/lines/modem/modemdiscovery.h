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
// Opens path briefly and asks the modem what it is; gives up after about timeoutMs.
ModemDeviceInfo probe(Clock &clock, const QString &path, int timeoutMs = 600);
// Every candidate port (ModemPorts::candidates()), probed; for the device chooser.
QList<ModemDeviceInfo> listDevices(Clock &clock, int timeoutMs = 600);
} // namespace ModemDiscovery
