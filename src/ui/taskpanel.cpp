/*
 * Binds the main window's step-one and step-three controls to a CallTask and a LineSelector, and
 * writes what the operator sets straight into the task's settings. The constructor wires the
 * buttons, the boxes and the task's signals. SetUpEngine runs once at load to pick the default
 * device and read config.ini from the data folder. A device choice goes through applyDeviceChoice,
 * which sets the caller ID, the line check, the line itself and then the channels, in that order.
 * Each change of task state ends in refresh, which copies the task's enabled states and Start
 * caption onto the buttons.
 */
#include "ui/taskpanel.h"

#include "lines/linetest.h"

#include "call/calllifecycle.h"
#include "call/calltask.h"
#include "call/taskoutcome.h"
#include "call/tasksettings.h"
#include "common/prompter.h"
#include "config/campaignoptions.h"
#include "lines/lineselector.h"
#include "lines/sip/sipaccountstore.h"
#include "ui/callingscheduledialog.h"
#include "ui/diamain.h"
#include "ui/diamainui.h"
#include "ui/tasksummarydialog.h"
#include "ui/tracewidget.h"

#include <QDir>
#include <QTableView>

TaskPanel::TaskPanel(diaMain &window, CallTask &task, LineSelector &line, Prompter &prompter, QString appTitle,
    QString dataFolder, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_task(task)
    , m_line(line)
    , m_prompter(prompter)
    , m_appTitle(std::move(appTitle))
    , m_dataFolder(std::move(dataFolder))
{
    diaMainUi &ui = m_window.ui();
    connect(ui.cmdWave, &QPushButton::clicked, this, &TaskPanel::ChooseMessageFile);
    connect(ui.cmdDevice, &QPushButton::clicked, this, &TaskPanel::ChooseDeviceClick);
    connect(ui.txtTask, &QLineEdit::textChanged, this, &TaskPanel::TriesChanged);
    connect(ui.txtTimeOut, &QLineEdit::textChanged, this, &TaskPanel::TimeoutChanged);
    connect(ui.ckDigit, &QCheckBox::toggled, this, [this](bool on) { m_task.settings().gatherDigits = on; });
    connect(ui.ckShutdown, &QCheckBox::toggled, this, [this](bool on) { m_task.settings().autoShutdown = on; });
    connect(ui.ckFilter, &QCheckBox::toggled, this, [this](bool on) { m_task.settings().loopFilter = on; });
    connect(ui.cmdStart, &QPushButton::clicked, this, &TaskPanel::StartClick);
    connect(ui.cmdCallingHours, &QPushButton::clicked, this,
        [this] { CallingScheduleDialog(QDir(m_dataFolder).filePath(QStringLiteral("config.ini")), &m_window).exec(); });
    connect(ui.cmdPause, &QPushButton::clicked, this, [this] {
        // The summary follows a pause made with this button, and also a pause the task makes
        // itself, through pausedByItself.
        m_task.PauseTask();
        showSummary();
    });
    connect(ui.cmdStop, &QPushButton::clicked, &m_task, &CallTask::StopTask);

    connect(&m_task, &CallTask::controlsChanged, this, &TaskPanel::refresh);
    connect(&m_task, &CallTask::statusMessage, &m_window, &diaMain::showMsg);
    connect(&m_task, &CallTask::diagnosticModeChanged, &m_window, &diaMain::showDiagnosticMarker);
    connect(&m_task, &CallTask::taskEnded, this, &TaskPanel::showTaskEnd);
    // Queued, so the summary opens after the task's signal has returned rather than inside it.
    connect(&m_task, &CallTask::pausedByItself, this, &TaskPanel::showSummary, Qt::QueuedConnection);
    // position counts from 1, so position 1 scrolls to model row 0.
    connect(&m_task, &CallTask::rowTakenUp, this, [this](int position) {
        QTableView *view = m_window.ui().lvNumber;
        if (view->model())
            view->scrollTo(view->model()->index(position - 1, 0));
    });
    // Redraw after the detector has taken the block (it is connected first).
    connect(&m_line, &TelephonyLine::OnAudioBlock, this, [this](int &, const QString &) { drawTrace(); });
}

void TaskPanel::SetUpEngine()
{
    m_task.setDiagnosticMode(false);
    m_line.SelectDefaultDevice();
    // Clearing m_current also drops any channel defaults given before this call; the chooser next
    // offers the saved SIP account and caller ID.
    m_current = {};
    m_current.sip = SipAccountStore::load(settingsFile());
    const CampaignOptions saved = readCampaignOptions(settingsFile());
    m_current.callerId = saved.callerId;
    m_current.callerName = saved.callerName;
    showDevice(QStringLiteral("No Any Voice Modem Detected!"));
    // showDevice left the tag as "no" or "ok"; an "ok" tag is cleared here, so only a missing
    // device keeps a tag.
    if (m_task.settings().deviceTag != QLatin1String("no"))
        m_task.settings().deviceTag.clear();
    m_window.ui().picSig->clear();
    m_task.settings().messagePath = QDir(m_dataFolder).filePath(QStringLiteral("Message.wav"));
    refresh();
    m_window.setWindowTitle(m_appTitle);
}

void TaskPanel::showDevice(const QString &noDeviceText)
{
    TaskSettings &settings = m_task.settings();
    settings.deviceName = m_line.DeviceName();
    // A name made only of spaces counts as no device; the tag is stored both in the settings and
    // as the box's "tag" property.
    if (settings.deviceName.trimmed().isEmpty()) {
        settings.deviceName = noDeviceText;
        settings.deviceTag = QStringLiteral("no");
    } else {
        settings.deviceTag = QStringLiteral("ok");
    }
    QLineEdit *box = m_window.ui().txtDevice;
    box->setText(settings.deviceName);
    box->setProperty("tag", settings.deviceTag);
}

QString TaskPanel::settingsFile() const
{
    return QDir(m_dataFolder).filePath(QStringLiteral("config.ini"));
}

void TaskPanel::refresh()
{
    diaMainUi &ui = m_window.ui();
    const TaskSettings &settings = m_task.settings();
    ui.txtWave->setText(settings.messagePath);
    ui.cmdStart->setEnabled(m_task.startEnabled());
    ui.cmdStart->setText(m_task.startCaption());
    ui.cmdPause->setEnabled(m_task.pauseEnabled());
    ui.cmdStop->setEnabled(m_task.stopEnabled());
    ui.txtTask->setEnabled(m_task.taskBoxesEnabled());
    ui.txtTimeOut->setEnabled(m_task.taskBoxesEnabled());
    ui.cmdCallingHours->setEnabled(m_task.taskBoxesEnabled());
}

void TaskPanel::StartClick()
{
    // A refusal from m_prepareStart stops Start before any schedule is applied; refresh then puts
    // the buttons back as the task has them.
    if (m_prepareStart)
        if (const QString why = m_prepareStart(); !why.isEmpty()) {
            m_prompter.message(why, m_appTitle);
            refresh();
            return;
        }
    // Calling hours and retries as [Campaign] of config.ini has them now; a shared campaign's
    // are its creator's, set as it was joined.
    if (!m_task.campaign())
        applySavedSchedule(m_task, QDir(m_dataFolder).filePath(QStringLiteral("config.ini")));
    // A refusal from StartTask is turned into text by startRefusalText and shown; nothing else
    // changes here.
    const StartResult started = m_task.StartTask();
    if (started.started())
        return;
    m_prompter.message(startRefusalText(started), m_appTitle);
    refresh(); // a missing message file was unset
}

void TaskPanel::showTaskEnd(TaskEnd end)
{
    // A completed task with power-off closes the window at once, with neither a message nor a
    // summary.
    if (end == TaskEnd::CompletedPowerOff) {
        m_window.ShutDownWindows();
        return;
    }
    m_prompter.message(taskEndText(end), m_appTitle);
    showSummary();
}

void TaskPanel::showSummary()
{
    // One summary at a time: the last one is replaced.
    if (m_summary)
        m_summary->close();
    m_summary = new TaskSummaryDialog(m_task.report(), &m_window);
    m_summary->setAttribute(Qt::WA_DeleteOnClose);
    m_summary->show();
}

void TaskPanel::ChooseMessageFile()
{
    // The message file cannot change while the task's monitor runs; the refusal goes to the status
    // line, not to a message box.
    if (m_task.monitorRunning()) {
        m_window.showMsg(QStringLiteral("Task is running, please stop if befor close！"));
        return;
    }
    const QString chosen = m_prompter.openFileName(
        QStringLiteral("Please Voice Wav File:"), QStringLiteral("Voice wave file(*.wav)"), m_dataFolder);
    // A cancelled file dialog returns empty and keeps the old path.
    if (chosen.isEmpty())
        return;
    m_task.settings().messagePath = chosen;
    refresh();
}

void TaskPanel::ChooseDeviceClick()
{
    // Without a chooser the button does nothing; a chooser that answers with no choice leaves the
    // current device as it is.
    if (!m_chooser)
        return;
    const auto choice = m_chooser(m_current);
    if (choice)
        applyDeviceChoice(*choice);
}

void TaskPanel::applyDeviceChoice(const DeviceChoice &choice)
{
    // m_current takes the choice first, because the SIP line check and askSipPassword read and
    // fill m_current.sip, not the choice.
    m_current = choice;
    applyCallerId(choice);
    // Start tries a SIP line first: a peer that cannot be reached would end every call
    // "Unknown". A modem is tried as it is opened, and its voice function again at Start.
    if (choice.kind == DeviceChoice::Sip)
        m_task.setLineCheck([account = choice.sip, this] {
            // The account is copied as it was chosen, but the password is read from m_current when
            // the check runs, so a password typed in askSipPassword below is used.
            SipAccount withPassword = account;
            withPassword.password = m_current.sip.password;
            const LineTest::Result result = LineTest::sip(withPassword);
            return result.ok ? QString() : result.text;
        });
    else
        m_task.setLineCheck({});
    if (choice.kind == DeviceChoice::Simulated)
        m_line.useSimulated(choice.scenariosDir);
    else if (choice.kind == DeviceChoice::Sip) {
        QString error;
        // The account is saved before the password is asked for, so a password typed now is not in
        // what save receives.
        if (!SipAccountStore::save(settingsFile(), m_current.sip, &error))
            m_window.showMsg(error);
        askSipPassword(m_current.sip);
        m_line.use(m_openSip ? m_openSip(m_current.sip) : nullptr);
    } else
        m_line.use(m_openModem ? m_openModem(choice.devicePath) : nullptr);
    // showDevice reads the name again from the line now in use and sets the tag from it.
    showDevice(QStringLiteral("No Any Voice Device!"));
    // Say why the chosen device cannot be used (no such port, the dialout group, no voice).
    if (m_task.settings().deviceTag == QLatin1String("no") && m_line.backend())
        m_window.showMsg(m_line.lastError());
    else if (m_setChannels) {
        // Reached when the tag is not "no" or there is no backend; an error that the channel
        // setter returns goes to the status line.
        if (const QString error = m_setChannels(choice); !error.isEmpty())
            m_window.showMsg(error);
    }
}

void TaskPanel::applyCallerId(const DeviceChoice &choice)
{
    // Only a SIP line sends one; the one set stays in config.ini for the next SIP account.
    CampaignOptions &task = m_task.settings().campaign;
    // For a choice that is not SIP, both fields on the task become empty and config.ini is left as
    // it was.
    const bool sip = choice.kind == DeviceChoice::Sip;
    task.callerId = sip ? choice.callerId : QString();
    task.callerName = sip ? choice.callerName : QString();
    if (!sip)
        return;
    // The whole section is read and written back, so the other [Campaign] values keep what
    // config.ini held; a failed write only shows its error.
    CampaignOptions saved = readCampaignOptions(settingsFile());
    saved.callerId = choice.callerId;
    saved.callerName = choice.callerName;
    QString error;
    if (!writeCampaignOptions(saved, settingsFile(), &error))
        m_window.showMsg(error);
}

void TaskPanel::askSipPassword(SipAccount &account)
{
    // An account that signs in but has no stored password: ask once; the answer lives in
    // memory for this session only.
    if (account.user.isEmpty() || account.registrar.isEmpty() || !account.password.isEmpty())
        return;
    // The prompt names the account as user@registrar; a cancelled prompt leaves the password
    // empty.
    const auto answer
        = m_prompter.inputSecret(QStringLiteral("Password for the SIP account %1 (kept for this session only):")
                                     .arg(account.user + QLatin1Char('@') + account.registrar),
            m_appTitle);
    if (answer)
        account.password = *answer;
}

void TaskPanel::refuseBoxInput(QLineEdit *box, const QString &message)
{
    // Clearing the box emits textChanged, so the box's handler runs again with empty text before
    // the message appears.
    box->clear();
    m_prompter.message(message, m_appTitle, Prompter::Icon::Information);
    box->setFocus();
}

void TaskPanel::TriesChanged()
{
    QLineEdit *box = m_window.ui().txtTask;
    // The text is stored before it is checked, so a refused text is kept until the clear in
    // refuseBoxInput replaces it with an empty one.
    m_task.settings().triesText = box->text();
    const QString refusal = TaskSettingsRules::TriesChanged(box->text());
    if (!refusal.isEmpty())
        refuseBoxInput(box, refusal);
}

void TaskPanel::TimeoutChanged()
{
    QLineEdit *box = m_window.ui().txtTimeOut;
    m_task.settings().timeoutText = box->text();
    int seconds = 0;
    // When the rules accept a blank box, the time-out is not changed and the task keeps the one it
    // had.
    const QString refusal = TaskSettingsRules::TimeoutChanged(box->text(), &seconds);
    if (!refusal.isEmpty())
        refuseBoxInput(box, refusal);
    else if (!box->text().trimmed().isEmpty())
        m_task.setDialTimeout(seconds);
}

void TaskPanel::drawTrace()
{
    // The detector keeps one point per 100 samples of the last block; the strip spans 4000
    // samples and a value of 250 reaches its edge.
    const auto *analyzerTrace = m_task.lifecycle().trace();
    if (!analyzerTrace)
        return;
    TraceWidget *strip = m_window.ui().picSig;
    strip->clear();
    const int w = strip->width();
    const int h = strip->height();
    // For a 400 x 100 strip, the point (2000, 125) lands at x = 400 * 2000 / 4000 = 200 and y = 50
    // + 125 * 100 / 500 = 75; y values of -250 and 250 reach rows 0 and 100, and each integer
    // division truncates.
    for (const QPoint &p : *analyzerTrace)
        strip->addPoint(w * p.x() / 4000, h / 2 + p.y() * h / 500);
}
