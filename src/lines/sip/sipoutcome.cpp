#include "lines/sip/sipoutcome.h"

SipOutcome sipOutcome(int code, const QString &reason, const QString &error)
{
    SipOutcome outcome;
    outcome.note = code > 0
        ? QStringLiteral("SIP %1 %2").arg(code).arg(reason).trimmed()
        : QStringLiteral("SIP no answer: %1").arg(error.isEmpty() ? QStringLiteral("timed out") : error);
    if (code == 0 && !error.isEmpty())
        return outcome; // the peer cannot be reached: end with the reason, no result word
    switch (code) {
    case 486: // Busy Here
    case 600: // Busy Everywhere
    case 603: // Decline
        outcome.word = QStringLiteral("Busy");
        break;
    case 404: // Not Found
    case 484: // Address Incomplete
    case 410: // Gone
        outcome.word = QStringLiteral("Unknown");
        break;
    case 480: // Temporarily Unavailable
    case 408: // Request Timeout
    case 0:   // the INVITE was never answered
        outcome.word = QStringLiteral(";TimeOut");
        break;
    case 487: // Request Terminated: the answer to our own CANCEL
        outcome.endCall = false;
        break;
    default:
        // 2xx: the dialog goes on and the line reports the answer; any other failure ends the call and
        // leaves the result to what the audio showed ("Unknown" when it showed nothing).
        outcome.endCall = code >= 300;
        break;
    }
    return outcome;
}
