#pragma once

#include <QMetaType>
#include <QString>

// Where a call task stands. The Start button reads "Continue" while Paused.
enum class TaskState {
    Idle,     // never started, stopped or complete
    Running,  // the monitor walks the list
    Paused,   // held by the operator or a lost device; Start continues the same task
    Stopping, // a stop is under way: the last call is being hung up and logged
};

// Why Start did not start the task, in the order the checks are made.
enum class StartRefusal {
    None,              // the task runs
    NoDevice,          // no usable line is chosen
    NoVoice,           // the line cannot play and record
    NoMessage,         // no message file is chosen
    MessageMissing,    // the chosen message file is not there (the choice is cleared)
    MessageUnplayable, // the message does not decode to sound (the reason in detail)
    NoNumbers,         // the number list is empty
    LineNotAnswering,  // the line failed its test before the first call (the reason in detail)
    LogNotWritable,    // a call could not be logged (the database's reason in detail)
    CallerIdRefused,   // a caller ID is set that the line cannot send (checked before the line's test)
};

struct StartResult
{
    StartRefusal refusal = StartRefusal::None;
    QString messagePath {}; // the missing file, for MessageMissing
    QString detail {};      // the reason, for LogNotWritable, MessageUnplayable and LineNotAnswering

    bool started() const { return refusal == StartRefusal::None; }
};

// How a task that ran came to its end.
enum class TaskEnd {
    Completed,         // every pass is done
    CompletedPowerOff, // every pass is done and the machine is to be powered off
    Stopped,           // the operator pressed Stop
};

// Why a running task paused by itself, for the operator to put right before continuing.
enum class HoldReason {
    LineLost,       // the device went away (unplugged, powered off)
    LogNotWritable, // a call's log row could not be written; nothing more is dialled
    LinesFailed,    // the line of every channel failed (the reasons in detail)
};

struct TaskHold
{
    HoldReason reason = HoldReason::LineLost;
    QString detail; // the database's reason, for LogNotWritable; the lines' for LinesFailed
};

// The texts the operator is shown for these, in a message box in the window and on standard
// error in the headless runner. Empty when nothing is to be shown.
QString startRefusalText(const StartResult &result);
QString taskEndText(TaskEnd end);
QString taskHoldText(const TaskHold &hold);

Q_DECLARE_METATYPE(TaskState)
Q_DECLARE_METATYPE(StartRefusal)
Q_DECLARE_METATYPE(TaskEnd)
Q_DECLARE_METATYPE(HoldReason)
Q_DECLARE_METATYPE(TaskHold)
