#include "call/calltask.h"

#include "common/filechecks.h"
#include "common/prompter.h"
#include "config/clsconfig.h"
#include "call/calllifecycle.h"
#include "call/audioanalyzer.h"
#include "common/clock.h"
#include "numbers/numberlistmodel.h"
#include "storage/numberliststore.h"
#include "common/numericsetting.h"
#include "lines/telephonyline.h"
#include "storage/database.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {
constexpr int monitorIntervalMs = 3000;
constexpr int secondsPerTick = 3;
const QString logTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
} // namespace

CallTask::CallTask(Dependencies deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_monitor(m_deps.clock.createTimer())
{
    m_lifecycle = std::make_unique<CallLifecycle>(m_deps.clock, m_deps.line, m_deps.numbers, m_settings,
                                                  m_deps.dataFolder);
    connect(m_lifecycle.get(), &CallLifecycle::statusMessage, this, &CallTask::statusMessage);
    connect(m_monitor.get(), &ClockTimer::timeout, this, &CallTask::MonitorTick);
}

CallTask::~CallTask() = default;

void CallTask::setAnalyzer(AudioAnalyzer *analyzer)
{
    m_lifecycle->setAnalyzer(analyzer);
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

void CallTask::StartTask()
{
    auto refuse = [this](const QString &text) {
        m_deps.prompter.message(text, m_deps.appTitle);
        emit controlsChanged();
    };
    if (m_settings.deviceTag == QLatin1String("no"))
        return refuse(QStringLiteral("Please select device！"));
    if (m_startCaption == QLatin1String("Start"))
        m_reportedUnreadable.clear();
    if (AudioAnalyzer *analyzer = m_lifecycle->analyzer())
        analyzer->startTask();
    if (!m_deps.line.EnableVoice())
        return refuse(QStringLiteral("This device cann't support voice function！"));
    m_logRowOpen = false;

    const auto timeout = parseNumericSetting(m_settings.timeoutText);
    m_dialTimeout = m_settings.timeoutText.trimmed().isEmpty() || !timeout ? 60 : toInt16RoundHalfEven(*timeout);
    m_monitorTicks = 0;

    if (m_settings.messagePath.isEmpty())
        return refuse(QStringLiteral("Please select voice wav file！"));
    if (!FileExists(m_settings.messagePath)) {
        const QString missing = m_settings.messagePath;
        m_settings.messagePath.clear();
        return refuse(missing + QStringLiteral("isn't exist！"));
    }
    if (m_deps.numbers.rowCount() == 0)
        return refuse(QStringLiteral("Please input phonenumber before start task！"));

    m_answeredLimit = 9000;
    if (const auto tries = parseNumericSetting(m_settings.triesText))
        m_passLimit = toInt16RoundHalfEven(*tries);

    if (m_startCaption == QLatin1String("Start")) {
        m_nextIndex = 1;
        m_taskId = m_deps.clock.currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss"));
        if (m_passCount >= m_passLimit)
            m_passCount = 0;
    }

    m_taskBoxesEnabled = false;
    m_pauseEnabled = true;
    m_stopEnabled = true;
    m_startEnabled = false;
    m_startCaption = QStringLiteral("Start");
    m_taskRunning = true;
    m_lifecycle->setTaskRunning(true);
    m_monitor->start(monitorIntervalMs);
    emit controlsChanged();
}

void CallTask::MonitorTick()
{
    if (!m_taskRunning)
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
    if (m_deps.line.LineState() == TelephonyLine::LineIdle && m_taskRunning && !call.callActive())
        DialStep();
}

bool CallTask::isDoNotCall(const QString &number)
{
    QSqlQuery query(m_deps.database.sharedConnection());
    query.prepare(QStringLiteral("select 1 from persons where id=? limit 1"));
    query.addBindValue(number);
    return query.exec() && query.next();
}

void CallTask::DialStep()
{
    if (m_passCount >= m_passLimit) {
        Completion();
        return;
    }
    NumberListModel &numbers = m_deps.numbers;
    if (m_nextIndex == 1 && m_settings.loopFilter)
        numbers.RemoveAnsweredRows();

    m_currentIndex = m_nextIndex;
    if (m_currentIndex >= 1 && m_currentIndex <= numbers.rowCount()) {
        const QString number = numbers.number(m_currentIndex);
        if (isDoNotCall(number)) {
            showMsg(QStringLiteral("Dialing  ") + number);
            numbers.SetRowStatus(m_currentIndex, QStringLiteral("Do Not Call"));
        } else if (numbers.countValue(m_currentIndex) < m_answeredLimit) {
            CallLifecycle &call = *m_lifecycle;
            call.setCallActive(true);
            call.ResetCallState();
            if (m_logRowOpen)
                CloseCallLog();
            m_logRowOpen = true;
            call.stopDigitTimer();
            call.setCall(number, m_currentIndex);
            call.PrepareMessage(number);
            call.setResult(QString());
            OpenCallLog();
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
    StopTask(false);
    emit taskCompleted();
    if (m_settings.autoShutdown) {
        emit shutdownRequested();
        return;
    }
    m_deps.prompter.message(QStringLiteral("Task is complete!"), m_deps.appTitle);
    showMsg(QStringLiteral("Task is complete"));
}

void CallTask::OpenCallLog()
{
    QSqlQuery query(m_deps.database.sharedConnection());
    query.prepare(QStringLiteral(
        "insert into calllog (phonenum, portnum, starttime, taskid) values (?, ?, ?, ?)"));
    query.addBindValue(m_lifecycle->callNumber());
    query.addBindValue(m_settings.messagePath);
    query.addBindValue(m_deps.clock.currentDateTime().toString(logTimeFormat));
    query.addBindValue(m_taskId);
    query.exec(); // a log row that cannot be written does not stop the call
}

void CallTask::CloseCallLog()
{
    if (m_taskId.isEmpty())
        return;
    CallLifecycle &call = *m_lifecycle;
    if (call.result().trimmed().isEmpty())
        call.setResult(QStringLiteral("Unknown"));
    m_deps.numbers.SetRowStatus(call.callRow(), call.result());

    QSqlQuery query(m_deps.database.sharedConnection());
    query.prepare(QStringLiteral(
        "update calllog set endtime=?, status=1, result=? where id=("
        "select id from calllog where phonenum=? and taskid=? and status=0 order by id limit 1)"));
    query.addBindValue(m_deps.clock.currentDateTime().toString(logTimeFormat));
    query.addBindValue(call.result());
    query.addBindValue(call.callNumber());
    query.addBindValue(m_taskId);
    if (!query.exec()) {
        showMsg(QStringLiteral("Error:") + query.lastError().text());
        return;
    }
    if (query.numRowsAffected() > 0)
        emit callLogged(call.callNumber(), call.result());
}

void CallTask::PauseTask()
{
    m_monitor->stop();
    if (m_logRowOpen)
        CloseCallLog();
    m_lifecycle->endCall(false);
    m_lifecycle->setCallActive(false);
    m_taskRunning = false;
    m_lifecycle->setTaskRunning(false);
    m_pauseEnabled = false;
    m_stopEnabled = false;
    m_startEnabled = true;
    m_startCaption = QStringLiteral("Continue");
    emit controlsChanged();
    showMsg(QStringLiteral("Task is pause!"));
}

void CallTask::StopTask(bool showMessages)
{
    if (!m_taskRunning)
        return;
    m_stopping = true;
    m_lifecycle->setCallActive(false);
    m_taskRunning = false;
    m_lifecycle->setTaskRunning(false);
    m_monitor->stop();
    if (m_logRowOpen)
        CloseCallLog();
    m_lifecycle->endCall(false);
    if (showMessages)
        showMsg(QStringLiteral("Task is stop!"));
    m_pauseEnabled = false;
    m_stopEnabled = false;
    m_startEnabled = true;
    m_taskBoxesEnabled = true;
    emit controlsChanged();
    if (showMessages)
        m_deps.prompter.message(QStringLiteral("Task is stop！"), m_deps.appTitle);
    m_stopping = false;
}

bool CallTask::QueryClose()
{
    if (m_stopping) {
        showMsg(QStringLiteral("Task is running, please stop if befor close!"));
        return false;
    }
    SaveNumberList();
    return true;
}

bool CallTask::SaveNumberList()
{
    const bool saved = ::SaveNumberList(m_deps.database, m_deps.numbers, m_settings.messagePath,
                                        qint16(qBound(-32768, m_nextIndex, 32767)));
    m_deps.config.setMvWave1(m_settings.messagePath);
    return m_deps.config.SaveConfig() && saved;
}

void CallTask::LoadNumberList()
{
    m_nextIndex = ::LoadNumberList(m_deps.database, m_deps.numbers).nextIndex;
    m_settings.messagePath = m_deps.config.MvWave1();
}
