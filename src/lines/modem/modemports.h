#pragma once

#include <QString>
#include <QStringList>

// The serial ports a voice modem may sit on, and what to tell a user who may not open one.
// Shared by the modem line, which looks for its default device, and the device discovery.
namespace ModemPorts {
// Ports worth probing: the system's serial ports plus USB modems it may not list.
QStringList candidates();
// The text shown when the port exists but this user may not open it.
QString permissionMessage(const QString &path);
} // namespace ModemPorts
