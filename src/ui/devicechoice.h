#pragma once

#include "lines/sip/sipaccount.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What the operator picked in the device chooser.
struct DeviceChoice
{
    enum Kind { Simulated, Modem, Sip } kind = Simulated;
    QString scenariosDir;   // simulated line: folder of far-end scenarios, may be empty
    QString devicePath;     // modem: serial device path
    SipAccount sip;         // SIP account; its password is held for this session only
    QStringList moreModems; // modem: further modems ticked, one channel each after the first
    int channels = 1;       // simulated line and SIP: calls at once
    double callsPerSecond = 2;
    QString callerId {};   // SIP: the number the callee is shown; empty: the account's user
    QString callerName {}; // SIP: the name shown with it; empty: none
};

// Shows the chooser; std::nullopt when cancelled. Injected so tests choose without a dialog.
using DeviceChooser = std::function<std::optional<DeviceChoice>(const DeviceChoice &current)>;
