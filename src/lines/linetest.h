#pragma once

#include "lines/sip/sipaccount.h"

#include <QString>

class Clock;

// Tries a line before a task depends on it, for the check before Start and the device
// chooser's "Test" button. Each test blocks for at most its wait.
namespace LineTest {

struct Result
{
    bool ok = false;
    QString text; // what the line answered, or why it did not
};

// A peer dialled directly: its host resolves and its port is not refused. No SIP request is
// sent, since plain peers need not answer OPTIONS: over UDP a CRLF keep-alive goes to the port
// and a refusal is waited for; over TCP and TLS a connection is opened.
Result peer(const SipAccount &account, int waitMs = 1500);
// An account with a registrar: a REGISTER from a user agent of its own, answered within waitMs.
Result registration(const SipAccount &account, int waitMs = 10000);
// Whichever of the two the account calls for.
Result sip(const SipAccount &account);
// A voice modem: it answers AT and has the voice function.
Result modem(Clock &clock, const QString &devicePath);

} // namespace LineTest
