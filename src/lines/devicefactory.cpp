#include "lines/devicefactory.h"

#include "common/clock.h"
#include "lines/modem/modemdiscovery.h"
#include "lines/modem/modemline.h"
#include "lines/sip/sipline.h"

std::unique_ptr<TelephonyLine> openModemLine(Clock &clock, const QString &devicePath)
{
    // Returned even when the modem cannot be used: its empty DeviceName() says so and its
    // lastError() says why (no such port, the dialout group, no voice function).
    auto line = std::make_unique<ModemLine>(clock, devicePath);
    line->SelectDefaultDevice();
    return line;
}

QStringList detectModems()
{
    // Probing is short and bounded per port; it runs before the main window's events start.
    RealClock clock;
    QStringList found;
    for (const ModemDeviceInfo &device : ModemDiscovery::listDevices(clock)) {
        if (device.voice)
            found.append(device.path);
    }
    return found;
}

std::unique_ptr<TelephonyLine> openSipLine(Clock &clock, const QString &device)
{
    const auto account = SipAccount::fromDeviceName(device);
    return account ? openSipLine(clock, *account) : nullptr;
}

std::unique_ptr<TelephonyLine> openSipLine(Clock &clock, const SipAccount &account)
{
    auto line = std::make_unique<SipLine>(clock, account);
    line->open();
    return line;
}
