#pragma once

#include <QString>

// What a final SIP answer to our INVITE means for the call result. SIP states some facts
// outright that the audio may never show (a 486 without a busy tone); those end the call.
struct SipOutcome
{
    QString word;        // a result word, ";TimeOut" (appended without a blank), or empty
    bool endCall = true; // false: the answer changes nothing (our own CANCEL, a success)
    QString note;        // "SIP 486 Busy Here": for the status line and the trace
};

// code 0 means no answer came at all (transport failure or transaction time-out); error
// then says why.
SipOutcome sipOutcome(int code, const QString &reason, const QString &error = {});
