#include "call/calltask.h"

#include "audio/waveaudio.h"
#include "call/audioanalyzer.h"
#include "call/callchannel.h"
#include "call/calllifecycle.h"
#include "common/clock.h"
#include "common/filechecks.h"
#include "common/numericsetting.h"
#include "config/clsconfig.h"
#include "lines/telephonyline.h"
#include "numbers/numberlistmodel.h"
#include "storage/campaignstore.h"
#include "storage/database.h"
#include "storage/donotcallentry.h"
#include "storage/numberliststore.h"
#include "storage/taskprogress.h"
#include "storage/taskretrystate.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSqlQuery>

namespace {
constexpr int monitorIntervalMs = 3000;
constexpr int secondsPerTick = 3;
} // namespace

CallTask::CallTask(Dependencies deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_monitor(m_deps.clock.createTimer())
    , m_dialPacer(m_deps.clock.createTimer())
    , m_callLog(m_deps.database)
    , m_doNotCall(m_deps.database)
{
    addChannel(m_deps.line);
    m_dialPacer->setSingleShot(true);
    connect(m_monitor.get(), &ClockTimer::timeout, this, &CallTask::MonitorTick);
    connect(m_dialPacer.get(), &ClockTimer::timeout, this, &CallTask::releaseQueuedDials);
}

CallTask::~CallTask() = default;

CallLifecycle &CallTask::addChannel(TelephonyLine &line)
{
    auto channel = std::make_unique<CallChannel>();
    channel->number = int(m_channels.size()) + 1;
    channel->line = &line;
    channel->lifecycle
        = std::make_unique<CallLifecycle>(m_deps.clock, line, m_deps.numbers, m_settings, m_deps.dataFolder);
    channel->lifecycle->setChannel(channel->number);
    if (!m_channels.empty())
        channel->lifecycle->setDiagnosticMode(m_channels.front()->lifecycle->diagnosticMode());
    attachChannel(*channel);
    m_channels.push_back(std::move(channel));
    return *m_channels.back()->lifecycle;
}

void CallTask::attachChannel(CallChannel &channel)
{
    CallLifecycle &call = *channel.lifecycle;
    TelephonyLine &line = *channel.line;
    connect(&call, &CallLifecycle::statusMessage, this, &CallTask::statusMessage);
    connect(&call, &CallLifecycle::optedOut, this, &CallTask::addOptOut);
    // What the network says outright (a SIP busy or unknown number) counts like what
    // detection recognises: the word goes into the result and the call may end.
    connect(
        &line, &TelephonyLine::farEndOutcome, &call, [&call](const QString &word, bool endCall, const QString &note) {
            if (!call.callActive())
                return;
            call.showMsg(note);
            if (word.startsWith(QLatin1Char(';')))
                call.setResult(call.result() + word); // a time-out mark, as the task adds it
            else if (!word.isEmpty())
                call.appendResult(word);
            if (endCall)
                call.endCall(false);
        });
    connect(&line, &TelephonyLine::statusMessage, &call, &CallLifecycle::showMsg);
    // Queued: the loss is noticed deep inside the port's read handling, which pausing must not
    // re-enter.
    CallChannel *ch = &channel;
    connect(
        &line, &TelephonyLine::deviceLost, this, [this, ch] { channelFailed(*ch, {}, true); }, Qt::QueuedConnection);
    connect(
        &line, &TelephonyLine::lineFailed, this, [this, ch](const QString &why) { channelFailed(*ch, why, false); },
        Qt::QueuedConnection);
}

void CallTask::removeExtraChannels()
{
    if (m_state == TaskState::Running)
        return;
    m_dialQueue.clear();
    while (m_channels.size() > 1) {
        m_channels.back()->lifecycle->setAnalyzer(nullptr);
        m_channels.pop_back();
    }
}

CallLifecycle &CallTask::lifecycle(int channel)
{
    return *m_channels.at(size_t(qBound(1, channel, channelCount()) - 1))->lifecycle;
}

void CallTask::setAnalyzer(int channel, AudioAnalyzer *analyzer)
{
    if (channel >= 1 && channel <= channelCount())
        m_channels[size_t(channel - 1)]->lifecycle->setAnalyzer(analyzer);
}

void CallTask::useCampaign(CampaignStore *campaign, const QString &taskId)
{
    if (m_state == TaskState::Running)
        return;
    m_campaign = campaign;
    m_callLog.setWorkstation(campaign ? campaign->workstation() : QString());
    m_spool.clear();
    if (campaign) {
        // Ends a crash left unwritten go to the server before anything else.
        QFile spool(spoolPath());
        if (spool.open(QIODevice::ReadOnly))
            for (const QByteArray &line : spool.readAll().split('\n'))
                if (!line.trimmed().isEmpty())
                    m_spool.append(line);
        m_taskId = taskId;
        m_passCount = 0;
        m_nextIndex = 1;
    }
    m_campaignWaitUntilMs = 0;
    m_campaignResync = false;
}

void CallTask::setDiagnosticMode(bool on)
{
    const bool was = diagnosticMode();
    for (auto &channel : m_channels)
        channel->lifecycle->setDiagnosticMode(on);
    if (was != on)
        emit diagnosticModeChanged(on);
}

bool CallTask::diagnosticMode() const
{
    return !m_channels.empty() && m_channels.front()->lifecycle->diagnosticMode();
}

QString CallTask::startCaption() const
{
    return m_state == TaskState::Paused ? QStringLiteral("Continue") : QStringLiteral("Start");
}

bool CallTask::monitorRunning() const
{
    return m_monitor->isActive();
}

void CallTask::showMsg(const QString &text)
{
    if (!text.trimmed().isEmpty())
        emit statusMessage(text);
}

double CallTask::numericSetting(const QString &key, double defaultValue)
{
    if (const auto value = parseNumericSetting(m_deps.config.value(key)))
        return *value;
    if (!m_reportedUnreadable.contains(key)) {
        m_reportedUnreadable.insert(key);
        showMsg(QStringLiteral("Setting %1 is not a number; using %2").arg(key).arg(defaultValue));
    }
    return defaultValue;
}

StartResult CallTask::StartTask()
{
    if (m_settings.deviceTag == QLatin1String("no"))
        return {StartRefusal::NoDevice, {}};
    const bool continuing = m_state == TaskState::Paused;
    if (!continuing)
        m_reportedUnreadable.clear();
    for (auto &channel : m_channels)
        if (AudioAnalyzer *analyzer = channel->lifecycle->analyzer())
            analyzer->startTask();
    if (!m_deps.line.EnableVoice())
        return {StartRefusal::NoVoice, {}};

    const auto timeout = parseNumericSetting(m_settings.timeoutText);
    m_dialTimeout = m_settings.timeoutText.trimmed().isEmpty() || !timeout ? 60 : toInt16RoundHalfEven(*timeout);

    if (m_settings.messagePath.isEmpty())
        return {StartRefusal::NoMessage, {}};
    if (!FileExists(m_settings.messagePath)) {
        const QString missing = m_settings.messagePath;
        m_settings.messagePath.clear();
        return {StartRefusal::MessageMissing, missing};
    }
    // A message that does not decode would leave every answered call silent until its time-out.
    if (QString why; WaveAudio::durationMs(m_settings.messagePath, &why) <= 0)
        return {StartRefusal::MessageUnplayable, m_settings.messagePath,
            why.isEmpty() ? m_settings.messagePath + QStringLiteral(" holds no sound") : why};
    if (m_deps.numbers.rowCount() == 0)
        return {StartRefusal::NoNumbers};
    if (const QString why = applyCallerId(); !why.isEmpty())
        return {StartRefusal::CallerIdRefused, {}, why};
    // A line that cannot reach anyone would end every call "Unknown" and the task "complete".
    if (m_lineCheck)
        if (const QString why = m_lineCheck(); !why.isEmpty())
            return {StartRefusal::LineNotAnswering, {}, why};
    // Nothing is dialled that cannot be logged.
    if (const QString error = m_callLog.checkWritable(m_settings.messagePath, m_deps.clock.currentDateTime());
        !error.isEmpty())
        return {StartRefusal::LogNotWritable, {}, error};

    m_answeredLimit = 9000;
    if (const auto tries = parseNumericSetting(m_settings.triesText))
        m_passLimit = toInt16RoundHalfEven(*tries);

    TaskProgress place {m_taskId, m_passCount, m_nextIndex, 0, true};
    if (!continuing && !m_campaign) {
        place.taskId = newTaskId();
        place.nextRow = 1;
        if (m_passCount >= m_passLimit)
            place.pass = 0;
        m_returnedRows.clear();
        m_resultCounts.clear();
        resetSchedule();
    }
    // A shared campaign keeps its list and place on the server, not in this workstation's list.
    if (const QString error = m_campaign ? QString() : saveListAndPlace(place); !error.isEmpty())
        return {StartRefusal::LogNotWritable, {}, error};
    m_taskId = place.taskId;
    m_passCount = qint16(place.pass);
    m_nextIndex = place.nextRow;

    // Every channel starts afresh: one whose line failed is tried again.
    for (auto &channel : m_channels) {
        channel->monitorTicks = 0;
        channel->logRowOpen = false;
        channel->waitingForSlot = false;
        channel->failure.clear();
        channel->callPass = m_passCount;
        if (channel->number > 1 && !channel->line->EnableVoice())
            channel->failure = QStringLiteral("no voice function");
    }
    m_dialQueue.clear();
    m_lastDialMs = -1;
    m_startedMs = m_deps.clock.currentDateTime().toMSecsSinceEpoch();
    m_doneAtStart = tally().taskDone;

    m_state = TaskState::Running;
    for (auto &channel : m_channels)
        channel->lifecycle->setTaskRunning(true);
    m_monitor->start(monitorIntervalMs);
    emit controlsChanged();
    return {};
}

void CallTask::MonitorTick()
{
    if (m_state != TaskState::Running)
        return;
    if (m_campaign) {
        keepCampaignLeases();
        // A task of one channel takes its rows one at a time, as it always has.
        if (channelCount() > 1)
            stepCampaignChannelsTogether();
    }
    for (size_t i = 0; i < m_channels.size() && m_state == TaskState::Running; ++i)
        tickChannel(*m_channels[i]);
}

void CallTask::tickChannel(CallChannel &channel)
{
    ++channel.monitorTicks;
    CallLifecycle &call = *channel.lifecycle;
    if (m_dialTimeout < channel.monitorTicks * secondsPerTick && call.callActive() && !call.connected()) {
        call.setResult(call.result() + QStringLiteral(";TimeOut"));
        call.endCall(false);
        return;
    }
    if (channel.monitorTicks * secondsPerTick > numericSetting(QStringLiteral("WaitTime"), 120) && call.callActive()) {
        call.setResult(call.result() + QStringLiteral(";TimeOut"));
        call.endCall(true);
        return;
    }
    if (channel.failed() || channel.waitingForSlot)
        return;
    if (channel.line->LineState() == TelephonyLine::LineIdle && m_state == TaskState::Running && !call.callActive())
        requestDial(channel);
}

void CallTask::requestDial(CallChannel &channel)
{
    const qint64 gapMs = m_callsPerSecond > 0 ? qint64(1000.0 / m_callsPerSecond) : 0;
    const qint64 now = m_deps.clock.nowMs();
    if (m_dialQueue.isEmpty() && (m_lastDialMs < 0 || now - m_lastDialMs >= gapMs)) {
        DialStep(channel);
        return;
    }
    channel.waitingForSlot = true;
    m_dialQueue.append(&channel);
    if (!m_dialPacer->isActive())
        m_dialPacer->start(int(qMax<qint64>(0, m_lastDialMs + gapMs - now)));
}

void CallTask::releaseQueuedDials()
{
    // Channels whose turn comes dial in order; one that dials takes the slot, one that skips a
    // row (Do-Not-Call) leaves it to the next.
    while (!m_dialQueue.isEmpty() && m_state == TaskState::Running) {
        CallChannel &channel = *m_dialQueue.takeFirst();
        channel.waitingForSlot = false;
        if (channel.failed() || channel.lifecycle->callActive() || channel.line->LineState() != TelephonyLine::LineIdle)
            continue;
        if (DialStep(channel))
            break;
    }
    if (m_state != TaskState::Running) {
        for (CallChannel *waiting : std::as_const(m_dialQueue))
            waiting->waitingForSlot = false;
        m_dialQueue.clear();
        return;
    }
    if (!m_dialQueue.isEmpty()) {
        const qint64 gapMs = m_callsPerSecond > 0 ? qint64(1000.0 / m_callsPerSecond) : 0;
        m_dialPacer->start(int(qMax<qint64>(0, m_lastDialMs + gapMs - m_deps.clock.nowMs())));
    }
}

bool CallTask::otherCallsActive(const CallChannel *except) const
{
    for (const auto &channel : m_channels)
        if (channel.get() != except && !channel->failed()
            && (channel->lifecycle->callActive() || channel->line->LineState() != TelephonyLine::LineIdle))
            return true;
    return false;
}

bool CallTask::closeOpenRows()
{
    for (auto &channel : m_channels)
        if (channel->logRowOpen && !CloseCallLog(*channel))
            return false;
    return true;
}

bool CallTask::DialStep(CallChannel &channel)
{
    if (m_campaign)
        return campaignDialStep(channel);
    // A row a failed line cut short is dialled again first, within its own pass.
    if (!m_returnedRows.isEmpty()) {
        const int row = m_returnedRows.takeFirst();
        m_currentIndex = row;
        const RowStep step = dialRow(channel, row, false);
        if (step == RowStep::Held)
            m_returnedRows.prepend(row);
        return step == RowStep::Dialled;
    }
    // Calling hours and retries choose rows their own way (calltaskschedule.cpp).
    if (m_schedule.active())
        return scheduledDialStep(channel);
    if (m_passCount >= m_passLimit) {
        // The task is complete once the last call of the last pass has ended.
        if (!otherCallsActive(&channel))
            Completion();
        return false;
    }
    NumberListModel &numbers = m_deps.numbers;
    if (m_nextIndex == 1 && !passMayStart(channel))
        return false;

    m_currentIndex = m_nextIndex;
    const RowStep step = dialRow(channel, m_currentIndex, true);
    if (step == RowStep::Held)
        return false; // the row is dialled again on Continue
    ++m_nextIndex;
    if (m_nextIndex > numbers.rowCount()) {
        ++m_passCount;
        m_nextIndex = 1;
    }
    return step == RowStep::Dialled;
}

bool CallTask::passMayStart(CallChannel &channel)
{
    NumberListModel &numbers = m_deps.numbers;
    // A pass starts when every call of the one before has ended.
    if (otherCallsActive(&channel))
        return false;
    if (m_settings.loopFilter) {
        // Rows are closed with their results first: dropping rows renumbers the rest.
        if (!closeOpenRows()) {
            HoldTask({HoldReason::LogNotWritable, m_lastLogError});
            return false;
        }
        const int before = numbers.rowCount();
        numbers.RemoveAnsweredRows();
        // The saved rows are numbered as on screen; dropping rows renumbers them.
        if (numbers.rowCount() != before) {
            if (const QString error = saveListAndPlace({m_taskId, m_passCount, m_nextIndex, 0, true});
                !error.isEmpty()) {
                showMsg(QStringLiteral("Error:") + error);
                HoldTask({HoldReason::LogNotWritable, error});
                return false;
            }
        }
    }
    return true;
}

bool CallTask::campaignDialStep(CallChannel &channel)
{
    // This tick's batch has closed the channel's last call and asked for its row already.
    const bool rowAsked = std::exchange(channel.rowAsked, false);
    if (!m_spool.isEmpty() && !replaySpool())
        return false;
    // The channel's last call is through before it takes another row: the server learns its
    // result first (in a transaction of its own, so nothing later can take it back), and a pass
    // ends only when every workstation's calls of it have.
    std::optional<CampaignStore::Claim> claim;
    bool claimed = false;
    if (channel.logRowOpen) {
        channel.logRowOpen = false;
        // No row is claimed with the end while the rows held are still to be set right, nor for
        // a channel that holds one already.
        closeCampaignCall(channel, m_campaignResync || channel.nextClaim ? nullptr : &claim, &claimed);
        if (!m_spool.isEmpty())
            return false; // the server is gone: no new call until it is back
    }
    QString error;
    if (!m_campaign->ensureOpen())
        return false;
    if (m_campaignResync && !resyncCampaign(&error)) {
        noteServer(error);
        m_campaign->reconnect();
        return false;
    }
    // A row claimed for the channel in a batch is dialled now; when the batch found none free,
    // the channel does not ask again in the same tick.
    if (!claimed && (channel.nextClaim || rowAsked)) {
        claim = std::exchange(channel.nextClaim, std::nullopt);
        claimed = true;
    }
    if (!claimed && campaignWaiting())
        return false;
    if (!claimed)
        claim = m_campaign->claim(channel.number, &error);
    if (error.isEmpty())
        claim = claimInHours(channel.number, claim, &error);
    if (!error.isEmpty()) {
        noteServer(error);
        m_campaign->reconnect();
        return false;
    }
    noteServer({});
    if (!claim) {
        const auto progress = m_campaign->progress(&error);
        if (!progress)
            noteServer(error);
        else if (progress->finished && !otherCallsActive(&channel))
            Completion();
        else if (!progress->finished)
            waitForCampaignRows(*progress);
        return false;
    }
    if (claim->row < 1 || claim->row > m_deps.numbers.rowCount()) {
        m_campaign->release(*claim, &error);
        showMsg(QStringLiteral("Row %1 of the campaign is not in this list").arg(claim->row));
        return false;
    }
    m_passCount = qint16(claim->pass);
    m_currentIndex = claim->row;
    channel.claim = claim;
    const RowStep step = dialRow(channel, claim->row, false);
    if (step == RowStep::Skipped) {
        // Not called (Do-Not-Call): the row is through this pass with what the list says.
        if (!m_campaign->finish(*claim, m_deps.numbers.status(claim->row), false, &error))
            noteServer(error); // the row stays leased until the rows held are set right
        channel.claim.reset();
    } else if (step == RowStep::Held) {
        if (!m_campaign->release(*claim, &error))
            noteServer(error);
        channel.claim.reset();
    }
    return step == RowStep::Dialled;
}

void CallTask::noteServer(const QString &error)
{
    if (!error.isEmpty()) {
        m_campaignResync = true;
        // A row claimed for a channel and not dialled yet is not dialled now: its lease may run
        // out while the server is away and another workstation call it. The resync gives it back.
        for (const auto &channel : m_channels) {
            channel->nextClaim.reset();
            channel->rowAsked = false;
        }
    }
    if (error == m_serverError)
        return;
    m_serverError = error;
    if (!error.isEmpty())
        showMsg(QStringLiteral("The database server cannot be reached (%1): no new calls until it is back; calls "
                               "under way finish")
                    .arg(error));
    else
        showMsg(QStringLiteral("The database server is back: calls go on"));
}

CallTask::RowStep CallTask::dialRow(CallChannel &channel, int row, bool advances)
{
    NumberListModel &numbers = m_deps.numbers;
    if (row < 1 || row > numbers.rowCount())
        return RowStep::Skipped;
    const QString number = numbers.number(row);
    // A list that cannot be read stops no call: the number is dialled.
    if (m_doNotCall.check(number).listed) {
        showMsg(QStringLiteral("Dialing  ") + number);
        numbers.SetRowStatus(row, QStringLiteral("Do Not Call"));
        ++m_resultCounts[QStringLiteral("Do Not Call")];
        return RowStep::Skipped;
    }
    if (numbers.countValue(row) >= m_answeredLimit)
        return RowStep::Skipped;
    CallLifecycle &call = *channel.lifecycle;
    call.setCallActive(true);
    call.ResetCallState();
    if (channel.logRowOpen && !CloseCallLog(channel)) {
        call.setCallActive(false);
        HoldTask({HoldReason::LogNotWritable, m_lastLogError});
        return RowStep::Held;
    }
    channel.logRowOpen = true;
    call.stopDigitTimer();
    call.setCall(number, row);
    call.PrepareMessage(number);
    call.setResult(QString());
    channel.callPass = m_passCount;
    if (!OpenCallLog(channel, advances)) {
        channel.logRowOpen = false;
        call.setCallActive(false);
        // The row may be written all the same (its commit's answer lost): it goes before the
        // next dial.
        if (m_campaign)
            m_campaignResync = true;
        // A shared server that went away after the claim: nothing was dialled, the row goes back
        // (by its lease if not at once) and the task waits for the server as between calls.
        if (QString serverError; m_campaign && !m_campaign->progress(&serverError)) {
            noteServer(serverError);
            m_campaign->reconnect();
            return RowStep::Held;
        }
        HoldTask({HoldReason::LogNotWritable, m_lastLogError});
        return RowStep::Held;
    }
    channel.monitorTicks = 0;
    m_lastDialMs = m_deps.clock.nowMs();
    channel.line->Dial(number);
    if (m_schedule.retriesOn())
        countAttempt(row);
    m_waitingText.clear();
    showMsg(QStringLiteral("Dialing  ") + number);
    emit rowTakenUp(row);
    numbers.SetRowStatus(row, QStringLiteral("Dialing..."));
    return RowStep::Dialled;
}

void CallTask::channelFailed(CallChannel &channel, const QString &why, bool deviceLost)
{
    if (m_state != TaskState::Running || channel.failed())
        return;
    // One line alone that goes away pauses the task as it always has.
    if (deviceLost && channelCount() == 1) {
        HoldTask({HoldReason::LineLost, {}});
        return;
    }
    channel.failure = why.isEmpty() ? QStringLiteral("the line was lost") : why;
    releaseUndialledClaim(channel);
    CallLifecycle &call = *channel.lifecycle;
    const int row = call.callRow();
    const bool inCall = call.callActive() || channel.logRowOpen;
    if (call.callActive())
        call.endCall(false);
    if (channel.logRowOpen && !CloseCallLog(channel)) {
        HoldTask({HoldReason::LogNotWritable, m_lastLogError});
        return;
    }
    // A device that vanished cut its call short through no fault of the number: another channel,
    // or this one after Continue, calls it. A call the network refused keeps its result: the
    // number may be why, and must not take every channel down in turn.
    if (deviceLost && inCall && row >= 1 && !m_returnedRows.contains(row))
        m_returnedRows.append(row);
    showMsg(QStringLiteral("Line %1 failed: %2").arg(channel.number).arg(channel.failure));
    emit controlsChanged();
    for (const auto &other : m_channels)
        if (!other->failed())
            return;
    QStringList reasons;
    for (const auto &failed : m_channels)
        if (!reasons.contains(failed->failure))
            reasons << failed->failure;
    HoldTask({HoldReason::LinesFailed, reasons.join(QStringLiteral("; "))});
}

QString CallTask::applyCallerId()
{
    const CampaignOptions &options = m_settings.campaign;
    for (const auto &channel : m_channels)
        if (!channel->line->setCallerId(options.callerId, options.callerName))
            return !CampaignOptionRules::isCallerId(options.callerId)
                ? QStringLiteral("\"%1\" is not a caller ID (digits, an optional leading +)").arg(options.callerId)
                : QStringLiteral("only a SIP line can set the caller ID; a modem sends the one of its telephone line");
    return {};
}

void CallTask::addOptOut(const QString &number, int row)
{
    // The entry is written as the key is pressed, so no channel dials the number again, in this
    // pass or any later one, even while this call still plays its confirmation.
    const QString listed = row >= 1 && row <= m_deps.numbers.rowCount() ? m_deps.numbers.number(row) : number;
    const QDateTime now = m_deps.clock.currentDateTime();
    const DoNotCallAddResult added
        = DoNotCallEntry(m_deps.database)
              .add(listed, QStringLiteral("opt-out"), now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), now);
    if (added.failed())
        showMsg(QStringLiteral("Error:") + added.error);
    else
        showMsg(QStringLiteral("%1 is on the Do-Not-Call list (opt-out key)").arg(listed));
}

void CallTask::Completion()
{
    m_monitor->stop();
    halt(false);
    if (m_settings.autoShutdown) {
        emit taskEnded(TaskEnd::CompletedPowerOff);
        return;
    }
    emit taskEnded(TaskEnd::Completed);
    showMsg(QStringLiteral("Task is complete"));
}

bool CallTask::OpenCallLog(CallChannel &channel, bool advances)
{
    // Where the task goes on once this call is over, saved with its row. A campaign's place is
    // on the server: a window started on the shared database must not come up paused on it.
    TaskProgress place {m_taskId, m_passCount, m_nextIndex + (advances ? 1 : 0), m_currentIndex, !m_campaign};
    if (place.nextRow > m_deps.numbers.rowCount()) {
        ++place.pass;
        place.nextRow = 1;
    }
    const CallLogWrite opened
        = m_callLog.openCall(channel.lifecycle->callNumber(), m_settings.messagePath, m_deps.clock.currentDateTime(),
            m_taskId, place, channel.number, m_currentIndex, m_deps.numbers.count(m_currentIndex));
    if (!opened.failed()) {
        channel.logRowId = opened.rowId;
        return true;
    }
    m_lastLogError = opened.error;
    showMsg(QStringLiteral("Error:") + opened.error);
    return false;
}

void CallTask::spoolCampaignEnd(CallChannel &channel)
{
    CallLifecycle &call = *channel.lifecycle;
    if (call.result().trimmed().isEmpty())
        call.setResult(QStringLiteral("Unknown"));
    m_deps.numbers.SetRowStatus(call.callRow(), call.result());
    QJsonObject end;
    end.insert(QStringLiteral("logRow"), channel.logRowId);
    end.insert(QStringLiteral("number"), call.callNumber());
    end.insert(QStringLiteral("end"), m_deps.clock.currentDateTime().toString(Qt::ISODate));
    end.insert(QStringLiteral("result"), call.result());
    end.insert(QStringLiteral("listRow"), call.callRow());
    end.insert(QStringLiteral("count"), m_deps.numbers.count(call.callRow()));
    if (channel.claim) {
        end.insert(QStringLiteral("row"), channel.claim->row);
        end.insert(QStringLiteral("pass"), channel.claim->pass);
        end.insert(QStringLiteral("number"), call.callNumber());
        end.insert(QStringLiteral("drop"), m_settings.loopFilter && call.connected());
        end.insert(QStringLiteral("attempts"), channel.claim->attempts);
        end.insert(QStringLiteral("retryMs"), campaignRetryAfterMs(*channel.claim, call.result()));
    }
    channel.claim.reset();
    channel.lastResult = call.result();
    ++m_resultCounts[call.result()];
    m_spool.append(QJsonDocument(end).toJson(QJsonDocument::Compact));
}

void CallTask::closeCampaignCall(CallChannel &channel, std::optional<CampaignStore::Claim> *claim, bool *claimed)
{
    const CallLifecycle &call = *channel.lifecycle;
    spoolCampaignEnd(channel);
    // The end is on the server or in the spool file before the call is reported as logged, so a
    // workstation killed at any moment has lost nothing it reported.
    const bool written = m_spool.size() == 1 && replaySpool(channel.number, claim, claimed);
    if (!written)
        saveSpool();
    emit callLogged(call.callNumber(), call.result(), channel.number);
    if (written)
        return;
    showMsg(QStringLiteral("%1 call ends are kept in %2 until the database server is back")
                .arg(m_spool.size())
                .arg(QDir::toNativeSeparators(spoolPath())));
}

bool CallTask::replaySpool(int claimChannel, std::optional<CampaignStore::Claim> *claim, bool *claimed)
{
    if (!m_campaign->ensureOpen())
        return false; // the server is still away: the ends stay in the spool
    while (!m_spool.isEmpty()) {
        bool claimTried = false;
        const QJsonObject end = QJsonDocument::fromJson(m_spool.first()).object();
        Transaction transaction(m_deps.database.sharedConnection());
        QString error = transaction.isActive() || transaction.isNested() ? QString() : transaction.lastError();
        if (error.isEmpty())
            error = closeSpooledLogRow(end);
        if (const auto finish = spooledFinish(end); error.isEmpty() && finish) {
            // The last end and the channel's next row share the server's one commit.
            if (claim && claimed && claimChannel > 0 && m_spool.size() == 1) {
                *claim = m_campaign->finishAndClaim(finish->claim, finish->ending, claimChannel, &error);
                claimTried = true;
            } else {
                m_campaign->finish(finish->claim, finish->ending, &error);
            }
        }
        if (error.isEmpty() && !transaction.commit())
            error = transaction.lastError();
        if (!error.isEmpty()) {
            if (claim)
                claim->reset(); // rolled back with the rest
            noteServer(error);
            // A connection the server dropped is not given back by itself: open it afresh for
            // the next try.
            m_campaign->reconnect();
            return false;
        }
        if (claimTried)
            *claimed = true;
        m_spool.removeFirst();
        saveSpool();
    }
    noteServer({});
    return true;
}

QString CallTask::closeSpooledLogRow(const QJsonObject &end)
{
    return m_callLog
        .closeCall(end.value(QStringLiteral("number")).toString(), m_taskId,
            QDateTime::fromString(end.value(QStringLiteral("end")).toString(), Qt::ISODate),
            end.value(QStringLiteral("result")).toString(), end.value(QStringLiteral("listRow")).toInt(),
            end.value(QStringLiteral("count")).toString(), end.value(QStringLiteral("logRow")).toInteger())
        .error;
}

std::optional<CampaignStore::Finished> CallTask::spooledFinish(const QJsonObject &end)
{
    if (!end.contains(QStringLiteral("row")))
        return std::nullopt;
    return CampaignStore::Finished {
        {end.value(QStringLiteral("row")).toInt(), end.value(QStringLiteral("number")).toString(),
            end.value(QStringLiteral("pass")).toInt(), end.value(QStringLiteral("attempts")).toInt()},
        {end.value(QStringLiteral("result")).toString(), end.value(QStringLiteral("drop")).toBool(),
            end.value(QStringLiteral("retryMs")).toInteger(-1)}};
}

QString CallTask::spoolPath() const
{
    return QDir(m_deps.dataFolder).filePath(QStringLiteral("campaign-spool.jsonl"));
}

void CallTask::saveSpool()
{
    if (m_spool.isEmpty()) {
        QFile::remove(spoolPath());
        return;
    }
    QSaveFile file(spoolPath());
    if (file.open(QIODevice::WriteOnly)) {
        file.write(m_spool.join('\n') + '\n');
        file.commit();
    }
}

bool CallTask::CloseCallLog(CallChannel &channel)
{
    channel.logRowOpen = false;
    if (m_campaign) {
        closeCampaignCall(channel);
        return true;
    }
    if (m_taskId.isEmpty())
        return true;
    CallLifecycle &call = *channel.lifecycle;
    if (call.result().trimmed().isEmpty())
        call.setResult(QStringLiteral("Unknown"));
    m_deps.numbers.SetRowStatus(call.callRow(), call.result());
    scheduleRetry(call.callRow(), call.result());

    const CallLogWrite closed = m_callLog.closeCall(call.callNumber(), m_taskId, m_deps.clock.currentDateTime(),
        call.result(), call.callRow(), m_deps.numbers.count(call.callRow()), channel.logRowId);
    if (closed.failed()) {
        m_lastLogError = closed.error;
        showMsg(QStringLiteral("Error:") + closed.error);
        return false;
    }
    if (closed.rows > 0) {
        channel.lastResult = call.result();
        ++m_resultCounts[call.result()];
        emit callLogged(call.callNumber(), call.result(), channel.number);
    }
    return true;
}

QString CallTask::saveListAndPlace(const TaskProgress &place)
{
    Database &db = m_deps.database;
    Transaction transaction(db.sharedConnection());
    QString error;
    if (!transaction.isActive() && !transaction.isNested())
        return transaction.lastError();
    if (!::SaveNumberList(
            db, m_deps.numbers, m_settings.messagePath, qint16(qBound(-32768, place.nextRow, 32767)), &error)
        || !saveTaskProgress(db.sharedConnection(), place, &error)
        || !saveTaskRetries(db.sharedConnection(), m_schedule.retriesOn() ? &m_deps.numbers : nullptr, &error)
        || !saveWaitingRows(db.sharedConnection(), m_deps.numbers, m_deferredRows, &error))
        return error.isEmpty() ? QStringLiteral("the number list could not be saved") : error;
    if (!transaction.commit())
        return transaction.lastError();
    m_deps.config.setMvWave1(m_settings.messagePath);
    m_deps.config.SaveConfig();
    return QString();
}

bool CallTask::markFinished()
{
    return saveTaskProgress(m_deps.database.sharedConnection(), {m_taskId, m_passCount, m_nextIndex, 0, false});
}

QString CallTask::newTaskId()
{
    const QDateTime now = m_deps.clock.currentDateTime();
    const QString format = QStringLiteral("yyyy-MM-dd-HH-mm-ss");
    // A restart within the same second must not share the id of calls already logged.
    for (int second = 0;; ++second) {
        const QString id = now.addSecs(second).toString(format);
        if (!m_callLog.taskIdUsed(id) || second >= 24 * 3600)
            return id;
    }
}

bool CallTask::RecoverInterruptedTask(bool resume)
{
    const CallLogWrite closed = m_callLog.closeAbandonedRows();
    const std::optional<TaskProgress> place = loadTaskProgress(m_deps.database);
    if (!place || !place->unfinished)
        return false;
    // The calls in flight when the program died (one a channel) are not dialled again; their
    // rows were saved as being dialled.
    if (closed.rows > 0) {
        const QString unknown = QStringLiteral("Unknown");
        const QString dialling = QStringLiteral("Dialing...");
        for (int row = 1; row <= m_deps.numbers.rowCount(); ++row) {
            if (row != place->callRow && m_deps.numbers.status(row) != dialling)
                continue;
            m_deps.numbers.SetRowStatus(row, unknown);
            SaveRowResult(m_deps.database, row, m_deps.numbers.count(row), unknown);
        }
    }
    if (!resume) {
        TaskProgress done = *place;
        done.unfinished = false;
        saveTaskProgress(m_deps.database.sharedConnection(), done);
        return false;
    }
    m_taskId = place->taskId;
    m_passCount = qint16(qBound(0, place->pass, 32767));
    m_nextIndex = place->nextRow;
    restoreRetries();
    m_state = TaskState::Paused;
    emit controlsChanged();
    return true;
}

void CallTask::PauseTask()
{
    m_monitor->stop();
    m_dialPacer->stop();
    for (CallChannel *waiting : std::as_const(m_dialQueue))
        waiting->waitingForSlot = false;
    m_dialQueue.clear();
    releaseUndialledClaims();
    for (auto &channel : m_channels) {
        if (channel->logRowOpen)
            CloseCallLog(*channel);
        channel->lifecycle->endCall(false);
        channel->lifecycle->setCallActive(false);
    }
    m_state = TaskState::Paused;
    for (auto &channel : m_channels)
        channel->lifecycle->setTaskRunning(false);
    emit controlsChanged();
    showMsg(QStringLiteral("Task is pause!"));
}

void CallTask::HoldTask(const TaskHold &hold)
{
    if (m_state != TaskState::Running)
        return;
    PauseTask();
    emit pausedByItself(hold);
}

void CallTask::StopTask()
{
    halt(true);
}

void CallTask::halt(bool byOperator)
{
    if (m_state != TaskState::Running)
        return;
    m_state = TaskState::Stopping;
    for (auto &channel : m_channels) {
        channel->lifecycle->setCallActive(false);
        channel->lifecycle->setTaskRunning(false);
        channel->waitingForSlot = false;
    }
    m_monitor->stop();
    m_dialPacer->stop();
    m_dialQueue.clear();
    m_returnedRows.clear();
    releaseUndialledClaims();
    for (auto &channel : m_channels) {
        if (channel->logRowOpen)
            CloseCallLog(*channel);
        // The task ends here; the line finishes settling after the hang-up on its own.
        channel->lifecycle->endCall(false);
    }
    markFinished();
    if (byOperator)
        showMsg(QStringLiteral("Task is stop!"));
    emit controlsChanged();
    if (byOperator)
        emit taskEnded(TaskEnd::Stopped);
    m_state = TaskState::Idle;
}

bool CallTask::QueryClose()
{
    if (m_state == TaskState::Stopping) {
        showMsg(QStringLiteral("Task is running, please stop if befor close!"));
        return false;
    }
    SaveNumberList();
    return true;
}

bool CallTask::SaveNumberList()
{
    const bool saved = ::SaveNumberList(
        m_deps.database, m_deps.numbers, m_settings.messagePath, qint16(qBound(-32768, m_nextIndex, 32767)));
    m_deps.config.setMvWave1(m_settings.messagePath);
    return m_deps.config.SaveConfig() && saved;
}

void CallTask::LoadNumberList()
{
    m_nextIndex = ::LoadNumberList(m_deps.database, m_deps.numbers).nextIndex;
    m_settings.messagePath = m_deps.config.MvWave1();
}

QVector<ChannelStatus> CallTask::channelStatuses() const
{
    const qint64 now = m_deps.clock.currentDateTime().toMSecsSinceEpoch();
    QVector<ChannelStatus> statuses;
    statuses.reserve(channelCount());
    for (const auto &channel : m_channels) {
        const CallLifecycle &call = *channel->lifecycle;
        ChannelStatus status;
        status.channel = channel->number;
        status.activity = channel->failed() ? ChannelActivity::Failed : call.activity();
        if (call.callActive())
            status.number = call.callNumber();
        status.lastResult = channel->lastResult;
        status.failure = channel->failure;
        if (status.activity != channel->shownActivity || channel->shownSinceMs == 0) {
            channel->shownActivity = status.activity;
            channel->shownSinceMs = now;
        }
        status.sinceMs = channel->shownSinceMs;
        statuses.append(status);
    }
    return statuses;
}

TaskReport CallTask::report() const
{
    const qint64 elapsedMs = m_startedMs > 0 ? m_deps.clock.currentDateTime().toMSecsSinceEpoch() - m_startedMs : 0;
    return TaskReport::of(m_taskId, m_resultCounts, elapsedMs / 1000);
}

TaskTally CallTask::tally() const
{
    TaskTally tally;
    tally.pass = m_passCount;
    tally.passLimit = m_passLimit;
    tally.passPlanned = m_deps.numbers.rowCount();
    tally.passDone = m_passCount >= m_passLimit ? tally.passPlanned : qBound(0, m_nextIndex - 1, tally.passPlanned);
    tally.taskPlanned = tally.passPlanned * qMax<int>(1, m_passLimit);
    tally.taskDone
        = qMin(tally.taskPlanned, tally.passPlanned * m_passCount + (m_passCount >= m_passLimit ? 0 : tally.passDone));
    if (m_campaign) {
        // The whole campaign's progress, every workstation's calls together, asked of the
        // server at most once a second however often the view looks.
        const qint64 wallMs = QDateTime::currentMSecsSinceEpoch();
        if (!m_campaignProgress || wallMs - m_campaignProgressMs >= 1000) {
            m_campaignProgressMs = wallMs;
            if (const auto progress = m_campaign->isOpen() ? m_campaign->progress(nullptr) : std::nullopt)
                m_campaignProgress = progress;
        }
        if (m_campaignProgress) {
            tally.pass = m_campaignProgress->pass;
            tally.passPlanned = m_campaignProgress->rows;
            tally.passDone = m_campaignProgress->finished ? tally.passPlanned : m_campaignProgress->rowsDone;
            tally.taskPlanned = tally.passPlanned * qMax<int>(1, m_passLimit);
            tally.taskDone = qMin(tally.taskPlanned, tally.passPlanned * tally.pass + tally.passDone);
        }
    }
    tally.startedMs = m_startedMs;
    tally.doneAtStart = m_doneAtStart;
    tally.resultCounts = m_resultCounts;
    return tally;
}
