#include "call/calltask.h"

#include "call/audioanalyzer.h"
#include "call/calllifecycle.h"
#include "common/clock.h"
#include "common/filechecks.h"
#include "common/numericsetting.h"
#include "config/clsconfig.h"
#include "lines/telephonyline.h"
#include "numbers/numberlistmodel.h"
#include "storage/database.h"
#include "storage/numberliststore.h"
#include "storage/taskprogress.h"

namespace {
constexpr int monitorIntervalMs = 3000;
constexpr int secondsPerTick = 3;
} // namespace

CallTask::CallTask(Dependencies deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_monitor(m_deps.clock.createTimer())
    , m_callLog(m_deps.database)
    , m_doNotCall(m_deps.database)
{
    m_lifecycle
        = std::make_unique<CallLifecycle>(m_deps.clock, m_deps.line, m_deps.numbers, m_settings, m_deps.dataFolder);
    connect(m_lifecycle.get(), &CallLifecycle::statusMessage, this, &CallTask::statusMessage);
    connect(m_monitor.get(), &ClockTimer::timeout, this, &CallTask::MonitorTick);
}

CallTask::~CallTask() = default;

void CallTask::setAnalyzer(AudioAnalyzer *analyzer)
{
    m_lifecycle->setAnalyzer(analyzer);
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
    if (AudioAnalyzer *analyzer = m_lifecycle->analyzer())
        analyzer->startTask();
    if (!m_deps.line.EnableVoice())
        return {StartRefusal::NoVoice, {}};
    m_logRowOpen = false;

    const auto timeout = parseNumericSetting(m_settings.timeoutText);
    m_dialTimeout = m_settings.timeoutText.trimmed().isEmpty() || !timeout ? 60 : toInt16RoundHalfEven(*timeout);
    m_monitorTicks = 0;

    if (m_settings.messagePath.isEmpty())
        return {StartRefusal::NoMessage, {}};
    if (!FileExists(m_settings.messagePath)) {
        const QString missing = m_settings.messagePath;
        m_settings.messagePath.clear();
        return {StartRefusal::MessageMissing, missing};
    }
    if (m_deps.numbers.rowCount() == 0)
        return {StartRefusal::NoNumbers};
    // Nothing is dialled that cannot be logged.
    if (const QString error = m_callLog.checkWritable(m_settings.messagePath, m_deps.clock.currentDateTime());
        !error.isEmpty())
        return {StartRefusal::LogNotWritable, {}, error};

    m_answeredLimit = 9000;
    if (const auto tries = parseNumericSetting(m_settings.triesText))
        m_passLimit = toInt16RoundHalfEven(*tries);

    TaskProgress place {m_taskId, m_passCount, m_nextIndex, 0, true};
    if (!continuing) {
        place.taskId = newTaskId();
        place.nextRow = 1;
        if (m_passCount >= m_passLimit)
            place.pass = 0;
    }
    if (const QString error = saveListAndPlace(place); !error.isEmpty())
        return {StartRefusal::LogNotWritable, {}, error};
    m_taskId = place.taskId;
    m_passCount = qint16(place.pass);
    m_nextIndex = place.nextRow;

    m_state = TaskState::Running;
    m_lifecycle->setTaskRunning(true);
    m_monitor->start(monitorIntervalMs);
    emit controlsChanged();
    return {};
}

void CallTask::MonitorTick()
{
    if (m_state != TaskState::Running)
        return;
    ++m_monitorTicks;
    CallLifecycle &call = *m_lifecycle;
    if (m_dialTimeout < m_monitorTicks * secondsPerTick && call.callActive() && !call.connected()) {
        call.setResult(call.result() + QStringLiteral(";TimeOut"));
        call.endCall(false);
        return;
    }
    if (m_monitorTicks * secondsPerTick > numericSetting(QStringLiteral("WaitTime"), 120) && call.callActive()) {
        call.setResult(call.result() + QStringLiteral(";TimeOut"));
        call.endCall(true);
        return;
    }
    if (m_deps.line.LineState() == TelephonyLine::LineIdle && m_state == TaskState::Running && !call.callActive())
        DialStep();
}

void CallTask::DialStep()
{
    if (m_passCount >= m_passLimit) {
        Completion();
        return;
    }
    NumberListModel &numbers = m_deps.numbers;
    if (m_nextIndex == 1 && m_settings.loopFilter) {
        const int before = numbers.rowCount();
        numbers.RemoveAnsweredRows();
        // The saved rows are numbered as on screen; dropping rows renumbers them.
        if (numbers.rowCount() != before) {
            if (const QString error = saveListAndPlace({m_taskId, m_passCount, m_nextIndex, 0, true});
                !error.isEmpty()) {
                showMsg(QStringLiteral("Error:") + error);
                HoldTask({HoldReason::LogNotWritable, error});
                return;
            }
        }
    }

    m_currentIndex = m_nextIndex;
    if (m_currentIndex >= 1 && m_currentIndex <= numbers.rowCount()) {
        const QString number = numbers.number(m_currentIndex);
        // A list that cannot be read stops no call: the number is dialled.
        if (m_doNotCall.check(number).listed) {
            showMsg(QStringLiteral("Dialing  ") + number);
            numbers.SetRowStatus(m_currentIndex, QStringLiteral("Do Not Call"));
        } else if (numbers.countValue(m_currentIndex) < m_answeredLimit) {
            CallLifecycle &call = *m_lifecycle;
            call.setCallActive(true);
            call.ResetCallState();
            if (m_logRowOpen && !CloseCallLog()) {
                HoldTask({HoldReason::LogNotWritable, m_lastLogError});
                return;
            }
            m_logRowOpen = true;
            call.stopDigitTimer();
            call.setCall(number, m_currentIndex);
            call.PrepareMessage(number);
            call.setResult(QString());
            if (!OpenCallLog()) {
                m_logRowOpen = false;
                HoldTask({HoldReason::LogNotWritable, m_lastLogError});
                return; // the row is dialled again on Continue
            }
            m_monitorTicks = 0;
            m_deps.line.Dial(number);
            showMsg(QStringLiteral("Dialing  ") + number);
            emit rowTakenUp(m_currentIndex);
            numbers.SetRowStatus(m_currentIndex, QStringLiteral("Dialing..."));
        }
    }
    ++m_nextIndex;
    if (m_nextIndex > numbers.rowCount()) {
        ++m_passCount;
        m_nextIndex = 1;
    }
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

bool CallTask::OpenCallLog()
{
    // Where the task goes on once this call is over, saved with its row.
    TaskProgress place {m_taskId, m_passCount, m_nextIndex + 1, m_currentIndex, true};
    if (place.nextRow > m_deps.numbers.rowCount()) {
        ++place.pass;
        place.nextRow = 1;
    }
    const CallLogWrite opened = m_callLog.openCall(
        m_lifecycle->callNumber(), m_settings.messagePath, m_deps.clock.currentDateTime(), m_taskId, place);
    if (!opened.failed())
        return true;
    m_lastLogError = opened.error;
    showMsg(QStringLiteral("Error:") + opened.error);
    return false;
}

bool CallTask::CloseCallLog()
{
    m_logRowOpen = false;
    if (m_taskId.isEmpty())
        return true;
    CallLifecycle &call = *m_lifecycle;
    if (call.result().trimmed().isEmpty())
        call.setResult(QStringLiteral("Unknown"));
    m_deps.numbers.SetRowStatus(call.callRow(), call.result());

    const CallLogWrite closed = m_callLog.closeCall(call.callNumber(), m_taskId, m_deps.clock.currentDateTime(),
        call.result(), call.callRow(), m_deps.numbers.count(call.callRow()));
    if (closed.failed()) {
        m_lastLogError = closed.error;
        showMsg(QStringLiteral("Error:") + closed.error);
        return false;
    }
    if (closed.rows > 0)
        emit callLogged(call.callNumber(), call.result());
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
        || !saveTaskProgress(db.sharedConnection(), place, &error))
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
    // The call in flight when the program died is not dialled again.
    const int row = place->callRow;
    if (closed.rows > 0 && row >= 1 && row <= m_deps.numbers.rowCount()) {
        const QString unknown = QStringLiteral("Unknown");
        m_deps.numbers.SetRowStatus(row, unknown);
        SaveRowResult(m_deps.database, row, m_deps.numbers.count(row), unknown);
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
    m_state = TaskState::Paused;
    emit controlsChanged();
    return true;
}

void CallTask::PauseTask()
{
    m_monitor->stop();
    if (m_logRowOpen)
        CloseCallLog();
    m_lifecycle->endCall(false);
    m_lifecycle->setCallActive(false);
    m_state = TaskState::Paused;
    m_lifecycle->setTaskRunning(false);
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
    m_lifecycle->setCallActive(false);
    m_lifecycle->setTaskRunning(false);
    m_monitor->stop();
    if (m_logRowOpen)
        CloseCallLog();
    // The task ends here; the line finishes settling after the hang-up on its own.
    m_lifecycle->endCall(false);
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
    ChannelStatus status;
    status.channel = 1;
    if (m_lifecycle->callActive()) {
        status.number = m_lifecycle->callNumber();
        status.activity = m_lifecycle->connected() ? ChannelActivity::Playing : ChannelActivity::Dialling;
    }
    return {status};
}

TaskTally CallTask::tally() const
{
    TaskTally tally;
    tally.pass = m_passCount;
    tally.passLimit = m_passLimit;
    tally.passPlanned = m_deps.numbers.rowCount();
    tally.passDone = qMax(0, m_nextIndex - 1);
    tally.taskPlanned = tally.passPlanned * qMax<int>(1, m_passLimit);
    tally.taskDone = tally.passPlanned * m_passCount + tally.passDone;
    return tally;
}
