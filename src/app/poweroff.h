#pragma once

// Switching the computer off at the end of a call task, when the operator asked for it.
class PowerOff
{
public:
    virtual ~PowerOff() = default;
    // Asks the system to power off; false when the request was refused or could not be sent.
    // force: do not let other programs' shutdown inhibitors hold the power-off back.
    virtual bool powerOff(bool force) = 0;
};

// Through systemd-logind on the system bus, without any interactive authentication prompt
// (the operator is gone by the time a long task ends).
class LogindPowerOff : public PowerOff
{
public:
    bool powerOff(bool force) override;
};
