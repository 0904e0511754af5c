/*
 * Builds the call station, the main window and the panels over them, and links them through
 * callbacks that hold references to the clock, config, database and the station's task. Those
 * services must therefore outlive this object and every widget holding such a callback. After
 * construction, load() runs the window's skin, detector panel, engine set-up, list load, campaign
 * load and recovery in a fixed order. The destructor takes the panels and window down first and
 * cuts the task's signals to the shared campaign before the station goes.
 */
#include "ui/mainapplication.h"
#include "config/detectionsection.h"

#include "call/calllifecycle.h"
#include "call/callstation.h"
#include "common/clock.h"
#include "common/prompter.h"
#include "config/clsconfig.h"
#include "config/linessection.h"
#include "lines/devicefactory.h"
#include "storage/donotcalllookup.h"
#include "ui/campaignpanel.h"
#include "ui/devicechooserdialog.h"
#include "ui/diamain.h"
#include "ui/frmnotcall.h"
#include "ui/frmquery.h"
#include "ui/liveview.h"
#include "ui/numberlisteditor.h"
#include "ui/sharedcampaignpanel.h"
#include "ui/taskpanel.h"

#include <QColor>
#include <QDesktopServices>
#include <QDir>
#include <QFile>

// The build order follows what each part takes: the station, then the window over callbacks into
// the station and config, then the panels over the window and task, then the shared campaign over
// window and station, and last the live view source and the editor.
MainApplication::MainApplication(Services services)
    : m_services(std::move(services))
    , m_appTitle(m_services.config.CallTitle())
{
    // Filled here so that the history window and the number editor, which both receive this
    // function, get the desktop handler when start-up supplied none.
    if (!m_services.openFile)
        m_services.openFile = [](const QString &path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    clsConfig &config = m_services.config;
    m_station = std::make_unique<CallStation>(m_services.clock, config, m_services.database, m_services.dataFolder);
    m_station->numbers().setAnsweredForeground(QColor(Qt::darkGreen));
    Clock &clock = m_services.clock;
    // The default probe opens the first detected modem on the shared clock, and yields null when
    // no modem is found.
    m_station->line().setDefaultProbe([&clock]() -> std::unique_ptr<TelephonyLine> {
        const QStringList modems = detectModems();
        return modems.isEmpty() ? nullptr : openModemLine(clock, modems.first());
    });

    diaMainServices ui;
    ui.dataFolder = m_services.dataFolder;
    ui.title = m_appTitle;
    ui.numberModel = &m_station->numbers();
    ui.settings.read = [&config](const QString &key) { return config.value(key); };
    ui.settings.write = [&config](const QString &key, const QString &value) { config.setValue(key, value); };
    ui.settings.save = [&config] { return config.SaveConfig(); };
    CallStation *station = m_station.get();
    ui.settings.readDetection = [station] { return station->detection(); };
    // The choice takes effect on the station before it is written to the config file, so it stays
    // in use for this run even if the write fails.
    ui.settings.applyDetection = [station, &config](const DetectionChoice &choice) {
        station->useDetection(choice);
        return writeDetectionChoice(choice, config.filePath());
    };
    ui.powerOff = m_services.powerOff;
    ui.openUrl = m_services.openUrl;
    CallTask &task = m_station->task();
    ui.isTaskRunning = [&task] { return task.monitorRunning(); };
    ui.queryClose = [&task] { return task.QueryClose(); };
    m_window = std::make_unique<diaMain>(ui);

    m_taskPanel = std::make_unique<TaskPanel>(
        *m_window, task, m_station->line(), m_services.prompter, m_appTitle, m_services.dataFolder);
    m_taskPanel->setDeviceChooser(
        m_services.deviceChooser ? m_services.deviceChooser : DeviceChooserDialog::make(m_window.get(), detectModems));
    // The callback refreshes the task panel after campaign changes; because the campaign panel is
    // destroyed before the task panel, the callback never reaches a destroyed panel.
    m_campaignPanel = std::make_unique<CampaignPanel>(m_window->ui(), task, m_services.prompter, m_services.dataFolder,
        config.filePath(), [this] { m_taskPanel->refresh(); });
    m_taskPanel->setModemOpener([&clock](const QString &path) { return openModemLine(clock, path); });

    // [Lines] is read again on each open, so a port range changed on disk applies to the next SIP
    // line; the parsed pair's first and second become the account's minimum and maximum.
    m_taskPanel->setSipOpener([&clock, &config](SipAccount account) {
        // Each call's RTP port comes from the range set in [Lines]; a range that cannot be read
        // leaves the account's default.
        if (const auto range = parsePortRange(readLinesSettings(config.filePath()).rtpPorts)) {
            account.rtpPortMin = range->first;
            account.rtpPortMax = range->second;
        }
        return openSipLine(clock, account);
    });
    // Read once at start-up: the call rate goes to the task, and the channel count and rate become
    // the panel's defaults.
    const LinesSettings lines = readLinesSettings(config.filePath());
    task.setCallsPerSecond(lines.callsPerSecond);
    m_taskPanel->setChannelDefaults(lines.channels, lines.callsPerSecond);
    // A modem choice keeps the saved channel count, because its channels come from the extra
    // modems. The settings file is rewritten only when the count or the rate differs from what was
    // saved.
    m_taskPanel->setChannelSetter([station, &clock, &config](const DeviceChoice &choice) -> QString {
        LinesSettings saved = readLinesSettings(config.filePath());
        // Written only when the operator changed them, as [Detection] is.
        const int channels = choice.kind == DeviceChoice::Modem ? saved.channels : choice.channels;
        if (channels != saved.channels || !qFuzzyCompare(choice.callsPerSecond, saved.callsPerSecond)) {
            saved.channels = channels;
            saved.callsPerSecond = choice.callsPerSecond;
            writeLinesSettings(saved, config.filePath());
        }
        station->task().setCallsPerSecond(choice.callsPerSecond);
        // With two extra modems there are three channels; the factory opens moreModems[0] for
        // channel 2 and moreModems[1] for channel 3.
        if (choice.kind == DeviceChoice::Modem)
            return station->setChannels(int(choice.moreModems.size()) + 1,
                [&](int channel) { return openModemLine(clock, choice.moreModems.at(channel - 2)); });
        return station->setChannels(choice.channels);
    });

    m_sharedCampaign = std::make_unique<SharedCampaignPanel>(
        m_window->ui(), *m_station, m_services.database, clock, m_services.dataFolder);
    SharedCampaignPanel *campaign = m_sharedCampaign.get();
    m_taskPanel->setStartPreparer([campaign] { return campaign->prepareStart(); });

    // The live view reads the task's channels and tally ten times a second while it runs. Their
    // times are calendar milliseconds, so "now" is too. In a campaign it lists its last calls.
    LiveView *liveView = m_window->ui().liveView;
    // Each snapshot is taken in a single call, so the channels, tally, time and recent calls all
    // come from the same tick. An empty recent-calls value hides the live view's second table.
    liveView->setSource(clock, [&task, &clock, campaign] {
        return LiveSnapshot {
            task.channelStatuses(), task.tally(), clock.currentDateTime().toMSecsSinceEpoch(), campaign->recentCalls()};
    });
    // The live view runs exactly while the task does. The view is the context of this connection,
    // so the connection ends with the view.
    QObject::connect(
        &task, &CallTask::controlsChanged, liveView, [liveView, &task] { liveView->setRunning(task.taskRunning()); });

    NumberListEditorServices editing;
    editing.title = m_appTitle;
    editing.dataFolder = m_services.dataFolder;
    editing.taskRunning = [&task] { return task.monitorRunning(); };
    editing.enableDiagnostics = [&task] { task.setDiagnosticMode(true); };
    editing.now = [&clock] { return clock.currentDateTime(); };
    editing.openFile = m_services.openFile;
    Database &database = m_services.database;
    // A new lookup is made for each number. A failed read sets the error text and returns no
    // answer, which makes tidying leave the list as it was.
    editing.isOnDoNotCall = [&database](const QString &number, QString *error) -> std::optional<bool> {
        const DoNotCallCheck check = DoNotCallLookup(database).check(number);
        if (check.failed()) {
            *error = check.error;
            return std::nullopt;
        }
        return check.listed;
    };
    m_editor
        = std::make_unique<NumberListEditor>(*m_window, m_station->numbers(), m_services.prompter, std::move(editing));
    QObject::connect(m_window->ui().cmdHistory, &QPushButton::clicked, m_window.get(), [this] { openHistory(); });
    QObject::connect(
        m_window->ui().cmdEditDoNotCall, &QPushButton::clicked, m_window.get(), [this] { openDoNotCall(); });
}

// A fresh context is built on each click; the window is modal, blocks here until it is closed, and
// is destroyed on return.
void MainApplication::openHistory()
{
    frmQuery::Context context;
    context.database = &m_services.database;
    context.numbers = &m_station->numbers();
    context.prompter = &m_services.prompter;
    context.title = m_appTitle;
    context.exportFolder = m_services.dataFolder;
    context.clock = &m_services.clock;
    context.openFile = m_services.openFile;
    context.showMsg = [this](const QString &text) { m_window->showMsg(text); };
    frmQuery history(std::move(context), m_window.get());
    history.exec();
}

void MainApplication::openDoNotCall()
{
    frmNotCall::Context context;
    context.database = &m_services.database;
    context.prompter = &m_services.prompter;
    context.title = m_appTitle;
    context.clock = &m_services.clock;
    frmNotCall doNotCall(std::move(context), m_window.get());
    doNotCall.exec();
}

// The resets run in the order the members would fall anyway, but here they finish before the
// disconnect. The station and then the campaign panel go only after this body, since
// m_sharedCampaign is declared first.
MainApplication::~MainApplication()
{
    // The window's close handling uses the task; close it while the task is still there.
    m_editor.reset();
    m_campaignPanel.reset();
    m_taskPanel.reset();
    m_window.reset();
    // The campaign fields went with the window; the campaign itself outlives the task.
    QObject::disconnect(&m_station->task(), nullptr, m_sharedCampaign.get(), nullptr);
}

void MainApplication::load()
{
    m_window->SelectNewSkin();
    m_window->FillDetectorPanel();
    m_taskPanel->SetUpEngine();
    m_station->task().LoadNumberList();
    m_campaignPanel->load();
    // A task cut short by a crash or a power cut comes up paused: Start reads "Continue".
    m_station->task().RecoverInterruptedTask(true);
    // Refreshed last, so the task controls show the recovered paused state.
    m_taskPanel->refresh();
}

void MainApplication::prepareDemo()
{
    m_taskPanel->applyDeviceChoice(DeviceChoice {});
    CallTask &task = m_station->task();
    const QString message = QDir(m_services.dataFolder).filePath(QStringLiteral("Message.wav"));
    // Copied only when absent, so a Message.wav already in the data folder is kept.
    if (!QFile::exists(message))
        QFile::copy(QStringLiteral(":/demo/message.wav"), message);
    // A copy out of Qt resources keeps their read-only mode; this makes the file writable by its
    // owner.
    QFile::setPermissions(message, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    task.settings().messagePath = message;
    // Adds 5550100 through 5550109, each with count "0", and only when the list is empty.
    if (m_station->numbers().rowCount() == 0) {
        QStringList numbers;
        for (int digit = 0; digit <= 9; ++digit)
            numbers << QStringLiteral("555010%1").arg(digit);
        m_station->numbers().appendRows(numbers, true, QStringLiteral("0"));
    }
    diaMainUi &ui = m_window->ui();
    ui.txtTask->setText(QStringLiteral("1"));
    ui.ckDigit->setChecked(true);
    m_taskPanel->refresh();
}
