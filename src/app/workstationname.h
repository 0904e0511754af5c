#pragma once

#include <QString>

// The name a workstation's leases and call-log rows carry in a shared campaign when the
// operator gives none: the host name and the data folder. It stays the same across restarts,
// so a workstation that comes back finds (and gives back) the rows it held.
QString defaultWorkstationName(const QString &dataFolder);
