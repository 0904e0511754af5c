#pragma once

#include "call/callschedule.h"
#include "call/channelstatus.h"
#include "call/taskoutcome.h"
#include "call/taskreport.h"
#include "call/tasksettings.h"
#include "storage/calllogwriter.h"
#include "storage/campaignstore.h"
#include "storage/donotcalllookup.h"
#include "storage/taskprogress.h"
#include "storage/taskretrystate.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AudioAnalyzer;
class QJsonObject;

struct CallChannel;
class CallLifecycle;
class Clock;
class ClockTimer;
class Database;
class NumberListModel;
class TelephonyLine;
class clsConfig;

// The call task: walks the number list pass after pass on a 3-second monitor, skipping
// Do-Not-Call numbers, timing calls out and logging each call. It dials on one or more
// channels, each a line with its own call: on every tick each idle channel takes the next row
// no other channel holds, new calls are spaced to the calls-per-second limit, and a pass
// starts once every call of the one before has ended. One channel is the classic walk of one
// number at a time.
// It shows nothing itself: refusals come back from StartTask and the end of a task comes as
// taskEnded, for the window or the headless runner to show.
class CallTask : public QObject
{
    Q_OBJECT
public:
    struct Dependencies
    {
        Clock &clock;
        TelephonyLine &line;
        Database &database;
        clsConfig &config;
        NumberListModel &numbers;
        QString dataFolder;
    };

    // Calls started per second across all channels unless set otherwise.
    static constexpr double defaultCallsPerSecond = 2;

    explicit CallTask(Dependencies deps, QObject *parent = nullptr);
    ~CallTask() override;

    TaskSettings &settings() { return m_settings; }
    const TaskSettings &settings() const { return m_settings; }
    // The first channel's call, or channel's (1-based).
    CallLifecycle &lifecycle(int channel = 1);
    // The detector listening to the first channel, or to channel.
    void setAnalyzer(AudioAnalyzer *analyzer) { setAnalyzer(1, analyzer); }
    void setAnalyzer(int channel, AudioAnalyzer *analyzer);

    // Adds a channel dialling on line, which the caller keeps alive while the channel lives;
    // returns its call. Only between tasks.
    CallLifecycle &addChannel(TelephonyLine &line);
    // Back to the first channel alone. Only between tasks.
    void removeExtraChannels();
    int channelCount() const { return int(m_channels.size()); }
    void setCallsPerSecond(double rate) { m_callsPerSecond = rate; }
    double callsPerSecond() const { return m_callsPerSecond; }
    // Diagnostic recordings and traces for every channel's calls.
    void setDiagnosticMode(bool on);
    bool diagnosticMode() const;
    // Takes rows from a campaign shared with other workstations instead of walking the list
    // alone (the list must hold the campaign's numbers in its order); null for the local walk.
    // Between tasks.
    void useCampaign(CampaignStore *campaign, const QString &taskId);
    CampaignStore *campaign() const { return m_campaign; }
    // Calling hours and retries for the local walk (not for a shared campaign's rows); the
    // default schedule has neither. Between tasks.
    void setSchedule(const CallSchedule &schedule);
    const CallSchedule &schedule() const { return m_schedule; }

    // Tries the line before Start dials on it: empty when it answers, else why not. Set by
    // whoever chose the line; without one, the line is taken as it is.
    using LineCheck = std::function<QString()>;
    void setLineCheck(LineCheck check) { m_lineCheck = std::move(check); }

    // Starts a new task, or continues a paused one. A refusal changes no control; the caller
    // shows why (startRefusalText) and refreshes, since a missing message file is unset.
    StartResult StartTask();
    void PauseTask();
    // Pauses a running task that cannot go on by itself (the line is gone, the call log
    // cannot be written) and says why with pausedByItself. Start continues it.
    void HoldTask(const TaskHold &hold);
    // The operator's Stop: says so on the status line and ends with TaskEnd::Stopped.
    void StopTask();
    void MonitorTick();
    // False (with the status text shown) while a stop is in progress.
    bool QueryClose();
    // Stores the list, the position and the message path.
    bool SaveNumberList();
    void LoadNumberList();
    // At start-up, after LoadNumberList: closes call-log rows a killed program left open, as
    // "Unknown", and the row of the call that was in flight with them. When a task was
    // interrupted and resume is true, it comes up paused where it was (task id, pass, next
    // row), for Start to continue; otherwise it is closed. True when it came up paused.
    bool RecoverInterruptedTask(bool resume);

    TaskState state() const { return m_state; }
    bool taskRunning() const { return m_state == TaskState::Running; }
    // Controls of the task buttons as they should stand now.
    bool startEnabled() const { return m_state != TaskState::Running; }
    QString startCaption() const;
    bool pauseEnabled() const { return m_state == TaskState::Running; }
    bool stopEnabled() const { return m_state == TaskState::Running; }
    bool taskBoxesEnabled() const { return m_state == TaskState::Idle || m_state == TaskState::Stopping; }
    bool monitorRunning() const;

    QString taskId() const { return m_taskId; }
    qint16 passCount() const { return m_passCount; }
    qint16 passLimit() const { return m_passLimit; }
    int nextIndex() const { return m_nextIndex; }
    void setNextIndex(int index) { m_nextIndex = index; }
    int currentIndex() const { return m_currentIndex; }
    int dialTimeout() const { return m_dialTimeout; }
    void setDialTimeout(int seconds) { m_dialTimeout = seconds; }

    // What each channel is doing now and how far the task has come, for the live view.
    QVector<ChannelStatus> channelStatuses() const;
    TaskTally tally() const;
    // What the task has come to since it started (or continued), for the summary when it
    // completes, stops or pauses.
    TaskReport report() const;

    // Reads a numeric setting at its point of use; text that is not a number gives the
    // default and is reported on the status line once per task.
    double numericSetting(const QString &key, double defaultValue);

signals:
    void statusMessage(const QString &text);
    void controlsChanged();
    // Diagnostic mode was switched on or off; the window shows a marker while it is on.
    void diagnosticModeChanged(bool on);
    void rowTakenUp(int position);
    // A call's row was closed with its final result; channel made the call.
    void callLogged(const QString &number, const QString &result, int channel);
    // A task that ran has ended. Emitted once its controls stand as they will; for Stopped,
    // while the state is still Stopping (closing is refused until the operator has seen it).
    void taskEnded(TaskEnd end);
    // A running task paused by itself; emitted once it stands paused.
    void pausedByItself(const TaskHold &hold);

private:
    enum class RowStep { Dialled, Skipped, Held };

    void attachChannel(CallChannel &channel);
    void tickChannel(CallChannel &channel);
    // Dials now when the calls-per-second limit allows, else queues the channel for its slot.
    void requestDial(CallChannel &channel);
    void releaseQueuedDials();
    // True when the channel dialled.
    bool DialStep(CallChannel &channel);
    // False while the pass before still has calls on the line, or when the loop filter's
    // rewritten list cannot be saved (the task is then held).
    bool passMayStart(CallChannel &channel);
    // The walk with calling hours or retries: rows whose window has opened, then retries that
    // are due, then the pass; when nothing can be called, says until when the task waits.
    bool scheduledDialStep(CallChannel &channel);
    // Dials a row the schedule took out of the walk; false when it was not dialled (Held puts
    // it back where it came from: the caller's job).
    RowStep dialScheduledRow(CallChannel &channel, int row);
    // Logs the calls that have ended, so that their retries are known before a row is chosen.
    bool closeEndedCalls();
    bool rowInCall(int row) const;
    void scheduleRetry(int row, const QString &result);
    // The retries a task saved, back in the list and pending again, and the rows that waited for
    // their calling hours, for a task continued after a restart.
    void restoreRetries();
    // That row waits for its calling hours until opensAtMs (0: no longer), saved at once.
    void saveWaiting(int row, qint64 opensAtMs);
    // A call to row was dialled: one more attempt, saved at once, so that a call in flight when
    // the program died counts and its retry (taken up now) is not made again.
    void countAttempt(int row);
    void resetSchedule();
    void showWaiting(const QDateTime &now);
    bool campaignDialStep(CallChannel &channel);
    // A campaign call's end: its log row and its row on the server, written together, or kept
    // in the spool while the server cannot be reached. Never fails the task.
    // With claim, the channel's next row is claimed in the statement that finishes its call;
    // *claimed says whether that was done and *claim holds the row it gave, if any.
    void closeCampaignCall(
        CallChannel &channel, std::optional<CampaignStore::Claim> *claim = nullptr, bool *claimed = nullptr);
    // Writes what the spool holds; false while the server still cannot take it.
    // With claim, the last end's statement also claims claimChannel's next row (*claimed true).
    bool replaySpool(
        int claimChannel = 0, std::optional<CampaignStore::Claim> *claim = nullptr, bool *claimed = nullptr);
    QString spoolPath() const;
    void saveSpool();
    // The end of channel's call, added to the spool (not yet written): its row shows the result.
    void spoolCampaignEnd(CallChannel &channel);
    // A spooled end's call-log row closed; the error when it could not be.
    QString closeSpooledLogRow(const QJsonObject &end);
    // The finish on the server a spooled end stands for; nothing when its call held no row.
    static std::optional<CampaignStore::Finished> spooledFinish(const QJsonObject &end);
    // Several channels of a shared campaign free in one tick (calltaskcampaignbatch.cpp): their
    // ended calls are finished and rows claimed for the ones without one in one statement and
    // one commit; each channel then dials its row in its own dial step.
    void stepCampaignChannelsTogether();
    // Writes every spooled end and claims a row for each of channels, in one transaction;
    // false (the spool kept) while the server cannot take it.
    bool replaySpoolTogether(const QList<int> &channels, QList<CampaignStore::ChannelClaim> *claims);
    // The rows claimed for channels' next calls and not dialled go back (the task pauses or ends).
    void releaseUndialledClaims();
    void releaseUndialledClaim(CallChannel &channel);
    // The server of a shared campaign failed (or came back): new calls wait for it, and the
    // rows this workstation holds are set right first (resyncCampaign).
    void noteServer(const QString &error);
    // After the server was lost (calltaskcampaignresync.cpp): the server leases this workstation
    // the rows its calls and spooled ends hold and no others, and the open log rows of calls
    // whose open failed are gone; false (error set) while the server cannot be reached.
    bool resyncCampaign(QString *error);
    // Renews the workstation's leases every 10 s, and at every tick while the server is away.
    void keepCampaignLeases();
    // Calling hours and retries in a shared campaign (calltaskcampaignschedule.cpp): a claimed
    // row outside its calling hours goes back to the server held until they begin, and the next
    // is claimed; nothing when none inside them was found (error set when the server failed).
    std::optional<CampaignStore::Claim> claimInHours(
        int channel, std::optional<CampaignStore::Claim> claim, QString *error);
    // How long after its end the server holds the call's row back for a retry; below 0: none.
    qint64 campaignRetryAfterMs(const CampaignStore::Claim &claim, const QString &result) const;
    // No row was free: when none will be before a time the server named, no claim is tried
    // until then, and the status line says until when.
    void waitForCampaignRows(const CampaignStore::Progress &progress);
    bool campaignWaiting() const;
    RowStep dialRow(CallChannel &channel, int row, bool advances);
    // Any channel but except still busy with a call.
    bool otherCallsActive(const CallChannel *except) const;
    bool closeOpenRows();
    // The channel's line can take no more calls: it stops; a row whose device vanished goes back
    // to the others.
    void channelFailed(CallChannel &channel, const QString &why, bool deviceLost);
    void Completion();
    // Gives every channel's line the task's caller ID; empty when all took it, else why not.
    QString applyCallerId();
    // The callee of a call pressed the opt-out key: the number goes on the Do-Not-Call list.
    void addOptOut(const QString &number, int row);
    // Ends a running task: the last call is hung up and its row closed. byOperator adds the
    // Stop texts.
    void halt(bool byOperator);
    // Both write the task's place with the row; false (with the reason shown) when the log
    // could not be written.
    bool OpenCallLog(CallChannel &channel, bool advances);
    bool CloseCallLog(CallChannel &channel);
    // Saves the list on screen and the task's place, so each call's end can write its row.
    QString saveListAndPlace(const TaskProgress &place);
    bool markFinished();
    // The task id for a task starting now: this second, or the next one not yet in the log.
    QString newTaskId();
    void showMsg(const QString &text);

    Dependencies m_deps;
    TaskSettings m_settings;
    LineCheck m_lineCheck;
    std::vector<std::unique_ptr<CallChannel>> m_channels;
    std::unique_ptr<ClockTimer> m_monitor;
    std::unique_ptr<ClockTimer> m_dialPacer;
    QList<CallChannel *> m_dialQueue;
    // Rows whose call a lost device cut short, dialled again before the walk goes on.
    QList<int> m_returnedRows;
    double m_callsPerSecond = defaultCallsPerSecond;
    qint64 m_lastDialMs = -1;
    qint64 m_startedMs = 0;
    int m_doneAtStart = 0;
    QHash<QString, int> m_resultCounts;
    CampaignStore *m_campaign = nullptr;
    // Ends of campaign calls the server could not take yet, one JSON object each, in order; kept
    // in the data folder so a crash meanwhile loses none.
    QList<QByteArray> m_spool;
    mutable std::optional<CampaignStore::Progress> m_campaignProgress;
    mutable qint64 m_campaignProgressMs = 0;
    QString m_serverError;
    qint64 m_lastRenewalMs = 0;    // wall clock: leases run on the server's clock, not the task's
    bool m_campaignResync = false; // the server was lost: resyncCampaign() before the next claim
    CallLogWriter m_callLog;
    DoNotCallLookup m_doNotCall;

    TaskState m_state = TaskState::Idle;
    QString m_taskId;
    qint16 m_passLimit = 3;
    qint16 m_passCount = 0;
    qint16 m_answeredLimit = 9000;
    int m_dialTimeout = 40;
    int m_nextIndex = 1; // wider than the saved 16 bits so long lists walk to the end
    int m_currentIndex = 0;
    QSet<QString> m_reportedUnreadable;
    QString m_lastLogError;

    CallSchedule m_schedule;
    // Rows of this pass passed over outside their calling hours; the pass ends once they are called.
    QList<WaitingRow> m_deferredRows; // rows of this pass waiting for their calling hours
    // Rows with a retry pending (their time is in the list, NumberListModel::nextAttempt).
    QSet<int> m_retryRows;
    QString m_waitingText;            // the last "Waiting ..." line shown, so it is shown once
    qint64 m_campaignWaitUntilMs = 0; // on the task's clock (nowMs): no claim is tried before
};
