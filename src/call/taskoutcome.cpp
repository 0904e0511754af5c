/*
 * Turns start refusals, task ends and holds into the operator's message texts, adding the detail
 * or path the outcome carries where the refusal or hold has one.
 */
#include "call/taskoutcome.h"

QString startRefusalText(const StartResult &result)
{
    switch (result.refusal) {
    case StartRefusal::None:
        // None gives an empty text, which callers take as nothing to show.
        return {};
    case StartRefusal::NoDevice:
        return QStringLiteral("Please select device！");
    case StartRefusal::NoVoice:
        return QStringLiteral("This device cann't support voice function！");
    case StartRefusal::NoMessage:
        return QStringLiteral("Please select voice wav file！");
    case StartRefusal::MessageMissing:
        return result.messagePath + QStringLiteral("isn't exist！");
    case StartRefusal::MessageUnplayable:
        return QStringLiteral("The message cannot be played, so no call is made: ") + result.detail;
    case StartRefusal::LineNotAnswering:
        return QStringLiteral("The line did not answer its test, so no call is made: ") + result.detail;
    case StartRefusal::NoNumbers:
        return QStringLiteral("Please input phonenumber before start task！");
    case StartRefusal::LogNotWritable:
        return QStringLiteral("The call log cannot be written, so no call is made: ") + result.detail;
    case StartRefusal::CallerIdRefused:
        return QStringLiteral("The caller ID cannot be sent, so no call is made: ") + result.detail;
    }
    // Only a value outside the enumerators reaches here, and gets an empty text.
    return {};
}

QString taskEndText(TaskEnd end)
{
    switch (end) {
    case TaskEnd::Completed:
        return QStringLiteral("Task is complete!");
    case TaskEnd::CompletedPowerOff:
        return {}; // the window closes and the machine powers off instead
    case TaskEnd::Stopped:
        return QStringLiteral("Task is stop！");
    }
    // As above, an out-of-range value gets an empty text.
    return {};
}

QString taskHoldText(const TaskHold &hold)
{
    switch (hold.reason) {
    case HoldReason::LineLost:
        return QStringLiteral("The task is paused: the line was lost.");
    case HoldReason::LogNotWritable:
        return QStringLiteral("The task is paused: the call log cannot be written: ") + hold.detail;
    case HoldReason::LinesFailed:
        // The lines' reasons from the hold's detail fill %1 in the middle of the text rather than
        // trailing it.
        return QStringLiteral("The task is paused: no line can make calls (%1). Numbers not yet called keep "
                              "their place; Continue tries the lines again.")
            .arg(hold.detail);
    }
    return {};
}
