#include "call/taskoutcome.h"

QString startRefusalText(const StartResult &result)
{
    switch (result.refusal) {
    case StartRefusal::None:
        return {};
    case StartRefusal::NoDevice:
        return QStringLiteral("Please select device！");
    case StartRefusal::NoVoice:
        return QStringLiteral("This device cann't support voice function！");
    case StartRefusal::NoMessage:
        return QStringLiteral("Please select voice wav file！");
    case StartRefusal::MessageMissing:
        return result.messagePath + QStringLiteral("isn't exist！");
    case StartRefusal::NoNumbers:
        return QStringLiteral("Please input phonenumber before start task！");
    }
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
    return {};
}
