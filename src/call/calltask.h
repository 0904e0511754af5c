#pragma once

#include "call/tasksettings.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

class AudioAnalyzer;
class CallLifecycle;
class Clock;
class ClockTimer;
class Database;
class NumberListModel;
class Prompter;
class TelephonyLine;
class clsConfig;

// The call task: walks the number list pass after pass on a 3-second monitor, dialling one
// number at a time, skipping Do-Not-Call numbers, timing calls out and logging each call.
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
        Prompter &prompter;
        QString dataFolder;
        QString appTitle; // caption of the task's message boxes
    };

    explicit CallTask(Dependencies deps, QObject *parent = nullptr);
    ~CallTask() override;

    TaskSettings &settings() { return m_settings; }
    const TaskSettings &settings() const { return m_settings; }
    CallLifecycle &lifecycle() { return *m_lifecycle; }
    void setAnalyzer(AudioAnalyzer *analyzer);

    void StartTask();
    void PauseTask();
    void StopTask(bool showMessages);
    void MonitorTick();
    // False (with the status text shown) while a stop is in progress.
    bool QueryClose();
    // Stores the list, the position and the message path.
    bool SaveNumberList();
    void LoadNumberList();

    // Controls of the task buttons as they should stand now.
    bool taskRunning() const { return m_taskRunning; }
    bool stopping() const { return m_stopping; }
    bool startEnabled() const { return m_startEnabled; }
    QString startCaption() const { return m_startCaption; }
    bool pauseEnabled() const { return m_pauseEnabled; }
    bool stopEnabled() const { return m_stopEnabled; }
    bool taskBoxesEnabled() const { return m_taskBoxesEnabled; }
    bool monitorRunning() const;

    QString taskId() const { return m_taskId; }
    qint16 passCount() const { return m_passCount; }
    qint16 passLimit() const { return m_passLimit; }
    int nextIndex() const { return m_nextIndex; }
    void setNextIndex(int index) { m_nextIndex = index; }
    int currentIndex() const { return m_currentIndex; }
    int dialTimeout() const { return m_dialTimeout; }
    void setDialTimeout(int seconds) { m_dialTimeout = seconds; }

    // Reads a numeric setting at its point of use; text that is not a number gives the
    // default and is reported on the status line once per task.
    double numericSetting(const QString &key, double defaultValue);

signals:
    void statusMessage(const QString &text);
    void controlsChanged();
    void rowTakenUp(int position);
    // A call's row was closed with its final result.
    void callLogged(const QString &number, const QString &result);
    void taskCompleted();
    void shutdownRequested();

private:
    void DialStep();
    void Completion();
    void OpenCallLog();
    void CloseCallLog();
    bool isDoNotCall(const QString &number);
    void showMsg(const QString &text);
    void setRunningControls();

    Dependencies m_deps;
    TaskSettings m_settings;
    std::unique_ptr<CallLifecycle> m_lifecycle;
    std::unique_ptr<ClockTimer> m_monitor;

    bool m_taskRunning = false;
    bool m_stopping = false;
    QString m_taskId;
    qint16 m_passLimit = 3;
    qint16 m_passCount = 0;
    qint16 m_answeredLimit = 9000;
    int m_dialTimeout = 40;
    int m_monitorTicks = 0;
    bool m_logRowOpen = false;
    int m_nextIndex = 1; // wider than the saved 16 bits so long lists walk to the end
    int m_currentIndex = 0;
    QSet<QString> m_reportedUnreadable;

    bool m_startEnabled = true;
    QString m_startCaption = QStringLiteral("Start");
    bool m_pauseEnabled = false;
    bool m_stopEnabled = false;
    bool m_taskBoxesEnabled = true;
};
