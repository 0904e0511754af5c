#pragma once

#include "lines/sip/sipaccount.h"
#include "lines/telephonyline.h"

#include <QStringList>

#include <memory>

class Clock;

// Opens the voice modem at devicePath as a line; null when no modem backend can serve it.
std::unique_ptr<TelephonyLine> openModemLine(Clock &clock, const QString &devicePath);
// Serial devices that answer as voice modems, best first.
QStringList detectModems();

// Opens a SIP line for device "sip:HOST[:PORT]": numbers are dialled as sip:<number>@HOST:PORT
// directly, without registration. Null when device is not of that form; a line whose
// DeviceName() is empty (lastError() says why) when SIP cannot start here.
std::unique_ptr<TelephonyLine> openSipLine(Clock &clock, const QString &device);
// Opens a SIP line for account (registrar, transport, dial format as set in the chooser).
std::unique_ptr<TelephonyLine> openSipLine(Clock &clock, const SipAccount &account);
