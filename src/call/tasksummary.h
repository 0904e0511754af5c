#pragma once

#include "call/channelstatus.h"

#include <QString>

#include <optional>

// What a logged call came to, grouped from the words of its result text.
enum class CallOutcome {
    Answered,     // "Connected": the message was played
    Busy,         // "Busy"
    Announcement, // "VoicePrompt": the network answered with a recorded prompt
    Rejected,     // "Rejected": the far end turned the call away
    NoAnswer,     // "TimeOut", or ring-back ("Ring", "ColorRing") that was never answered
    DoNotCall,    // "Do Not Call": the number is listed, it was not dialled
    Unknown,      // anything else: "Unknown", an empty result
};

CallOutcome callOutcomeOf(const QString &result);

// The live view's figures for a running task, worked out from its tally at a moment.
struct TaskSummary
{
    int passDone = 0;
    int passPlanned = 0;
    int taskDone = 0;
    int taskPlanned = 0;
    int outcomeCounts[int(CallOutcome::Unknown) + 1] = {};
    std::optional<double> callsPerHour; // none until a call is done
    std::optional<qint64> secondsLeft;  // at that rate; none until a call is done

    int count(CallOutcome outcome) const { return outcomeCounts[int(outcome)]; }

    // nowMs is on the same clock as TaskTally::startedMs.
    static TaskSummary of(const TaskTally &tally, qint64 nowMs);
};

// The line under the progress bars: the counts, the rate and the time left, e.g.
// "Answered 12  Busy 3  Prompt 1  Rejected 0  No answer 4  Do Not Call 2  Unknown 0  240 calls/h  0:12:30 left",
// each item's blanks non-breaking so a wrapped line breaks only between items.
QString taskSummaryLine(const TaskSummary &summary);
