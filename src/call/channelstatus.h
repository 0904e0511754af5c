#pragma once

#include <QHash>
#include <QString>
#include <QVector>

// What one channel of a running task is doing, as the live view shows it.
enum class ChannelActivity {
    Idle,          // between calls, or waiting for its turn to dial
    Dialling,      // the number is dialled, nothing heard yet
    Ringing,       // the far end is being alerted (ring-back, early media)
    Answered,      // answered, the message about to start
    Playing,       // the message is playing
    WaitingForKey, // the message is done, one key is awaited
    Failed,        // the line failed; the channel takes no more numbers
};

// The lower-case word the live view shows for an activity ("dialling", "waiting for a key").
QString channelActivityText(ChannelActivity activity);

struct ChannelStatus
{
    int channel = 0; // 1 for the first channel
    QString number;  // the number of the call in progress, empty between calls
    ChannelActivity activity = ChannelActivity::Idle;
    qint64 sinceMs = 0; // clock time (ms since the epoch) the activity began
    QString lastResult; // the result text of the channel's last logged call
    QString failure;    // why the line failed, for Failed
};

// How far a running task has come, for the progress bar, the counts and the rate.
struct TaskTally
{
    int pass = 0;      // 0 for the first pass
    int passLimit = 0; // passes the task makes
    int passPlanned = 0;
    int passDone = 0;
    int taskPlanned = 0; // passPlanned for every pass, as the list stands now
    int taskDone = 0;
    qint64 startedMs = 0;             // clock time the task (or its continuation) started
    int doneAtStart = 0;              // taskDone then, so the rate counts this run's calls only
    QHash<QString, int> resultCounts; // result text of every call logged by this task
};
