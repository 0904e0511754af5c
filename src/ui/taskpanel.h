#pragma once

#include "ui/devicechoice.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

enum class TaskEnd;
class CallTask;
class LineSelector;
class Prompter;
class TelephonyLine;
class diaMain;

// The "Step 1" settings and the "Step 3" task buttons of the main window, bound to the call
// task: device set-up and choice, the message file, the tries and time-out boxes, the check
// boxes, Start/Pause/Stop, and the engine's status texts.
class TaskPanel : public QObject
{
    Q_OBJECT
public:
    using ModemOpener = std::function<std::unique_ptr<TelephonyLine>(const QString &devicePath)>;

    TaskPanel(diaMain &window, CallTask &task, LineSelector &line, Prompter &prompter, QString appTitle,
        QString dataFolder, QObject *parent = nullptr);

    void setDeviceChooser(DeviceChooser chooser) { m_chooser = std::move(chooser); }
    void setModemOpener(ModemOpener opener) { m_openModem = std::move(opener); }
    using SipOpener = std::function<std::unique_ptr<TelephonyLine>(const SipAccount &account)>;
    void setSipOpener(SipOpener opener) { m_openSip = std::move(opener); }
    // Sets up the channels of a chosen device (the first line already in use); returns why
    // they cannot be had, or an empty text.
    using ChannelSetter = std::function<QString(const DeviceChoice &)>;
    void setChannelSetter(ChannelSetter setter) { m_setChannels = std::move(setter); }
    // What the chooser offers first for the channels and the rate (the saved [Lines] values).
    void setChannelDefaults(int channels, double callsPerSecond)
    {
        m_current.channels = channels;
        m_current.callsPerSecond = callsPerSecond;
    }

    // Runs when Start is clicked, before the task starts: empty to go on, else why not (shown
    // to the operator, and the task is not started).
    using StartPreparer = std::function<QString()>;
    void setStartPreparer(StartPreparer prepare) { m_prepareStart = std::move(prepare); }

    // Runs once when the main window loads, before the saved list is loaded.
    void SetUpEngine();
    // Brings the panel in line with the task's settings and button states.
    void refresh();

    // Start (or Continue): a refusal is shown in a message box.
    void StartClick();
    void ChooseMessageFile();
    void ChooseDeviceClick();
    void TriesChanged();
    void TimeoutChanged();
    // Makes choice the current device, as the chooser would.
    void applyDeviceChoice(const DeviceChoice &choice);

private:
    // The end of a task: its message box, or closing and powering off.
    void showTaskEnd(TaskEnd end);
    // The summary of the task after it completes, stops or pauses, beside the window.
    void showSummary();
    void showDevice(const QString &noDeviceText);
    void refuseBoxInput(class QLineEdit *box, const QString &message);
    // The caller ID of a SIP choice goes to the task and to [Campaign]; other lines send none.
    void applyCallerId(const DeviceChoice &choice);
    void drawTrace();
    QString settingsFile() const;
    void askSipPassword(SipAccount &account);

    diaMain &m_window;
    QPointer<class TaskSummaryDialog> m_summary;
    CallTask &m_task;
    LineSelector &m_line;
    Prompter &m_prompter;
    QString m_appTitle;
    QString m_dataFolder;
    DeviceChooser m_chooser;
    ModemOpener m_openModem;
    SipOpener m_openSip;
    ChannelSetter m_setChannels;
    StartPreparer m_prepareStart;
    DeviceChoice m_current;
};
