#pragma once

#include "call/channelstatus.h"

#include <QString>

#include <memory>

class CallLifecycle;
class TelephonyLine;

// One channel of a task: a line, the lifecycle of the call on it and where that call stands
// in the task. Each channel dials on its own; the task hands it the rows.
struct CallChannel
{
    int number = 1; // 1 for the first channel
    TelephonyLine *line = nullptr;
    std::unique_ptr<CallLifecycle> lifecycle;

    int monitorTicks = 0;
    bool logRowOpen = false;
    qint64 logRowId = 0;
    int callPass = 0;            // the pass the channel's last call belongs to
    bool waitingForSlot = false; // queued for the calls-per-second limit
    QString failure;             // why the line failed; the channel dials no more until Continue
    QString lastResult;

    // What the live view last saw, to time how long the channel has been in it.
    mutable ChannelActivity shownActivity = ChannelActivity::Idle;
    mutable qint64 shownSinceMs = 0;

    bool failed() const { return !failure.isEmpty(); }
};
