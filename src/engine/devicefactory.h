#pragma once

#include "engine/telephonyline.h"

#include <QStringList>

#include <memory>

class Clock;

// Opens the voice modem at devicePath as a line; null when no modem backend can serve it.
std::unique_ptr<TelephonyLine> openModemLine(Clock &clock, const QString &devicePath);
// Serial devices that answer as voice modems, best first.
QStringList detectModems();
