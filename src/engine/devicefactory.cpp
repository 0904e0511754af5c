#include "engine/devicefactory.h"

#include "engine/sipline.h"

std::unique_ptr<TelephonyLine> openModemLine(Clock &, const QString &)
{
    return nullptr;
}

QStringList detectModems()
{
    return {};
}

std::unique_ptr<TelephonyLine> openSipLine(Clock &clock, const QString &spec)
{
    const auto account = SipAccount::fromDeviceSpec(spec);
    return account ? openSipLine(clock, *account) : nullptr;
}

std::unique_ptr<TelephonyLine> openSipLine(Clock &clock, const SipAccount &account)
{
    auto line = std::make_unique<SipLine>(clock, account);
    line->open();
    return line;
}
