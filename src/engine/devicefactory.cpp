/*
 * Opening a modem returns null, and detection finds no modems.
 */
#include "engine/devicefactory.h"

std::unique_ptr<TelephonyLine> openModemLine(Clock &, const QString &)
{
    return nullptr;
}

QStringList detectModems()
{
    return {};
}
