#include "app/cli/campaignoptionchecks.h"
#include "app/cli/clicommands.h"
#include "app/cli/cliprompter.h"
#include "app/cli/runcampaignoptions.h"

#include "app/datafolder.h"
#include "app/startup.h"
#include "app/workstationname.h"
#include "call/callstation.h"
#include "call/campaignjoin.h"
#include "call/taskoutcome.h"
#include "common/clock.h"
#include "config/linessection.h"
#include "lines/devicefactory.h"
#include "lines/linetest.h"
#include "lines/sip/sipaccount.h"
#include "numbers/csvimport.h"
#include "numbers/numberimport.h"
#include "storage/campaignstore.h"
#include "storage/database.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

// The first channel's line, as the device chooser would set it; an error text or empty.
QString chooseFirstLine(
    const QString &device, const CliArgs &args, Clock &clock, CallStation &station, const QString &iniPath)
{
    if (device == QLatin1String("simulated")) {
        station.line().useSimulated(args.value(QStringLiteral("--scenarios")));
        return {};
    }
    if (device.startsWith(QLatin1String("sip:"), Qt::CaseInsensitive)) {
        std::optional<SipAccount> account = SipAccount::fromDeviceName(device);
        if (!account)
            return QStringLiteral("Cannot use the device %1: give it as sip:HOST:PORT").arg(device);
        // Each call's RTP port comes from the range set in [Lines].
        const QString ports = readLinesSettings(iniPath).rtpPorts;
        const auto range = parsePortRange(ports);
        if (!range)
            return QStringLiteral("RtpPorts=%1 in [Lines] is not a port range such as 16384-32767").arg(ports);
        account->rtpPortMin = range->first;
        account->rtpPortMax = range->second;
        auto line = openSipLine(clock, *account);
        station.line().use(std::move(line));
        return station.line().DeviceName().isEmpty()
            ? QStringLiteral("Cannot use the device %1: %2").arg(device, station.line().lastError())
            : QString();
    }
    if (!device.isEmpty()) {
        station.line().use(openModemLine(clock, device));
        return station.line().DeviceName().isEmpty()
            ? QStringLiteral("Cannot use the device %1: %2").arg(device, station.line().lastError())
            : QString();
    }
    station.line().SelectDefaultDevice();
    return station.line().DeviceName().isEmpty() ? QStringLiteral("No Any Voice Modem Detected!") : QString();
}

// How many calls at once and how fast: the options (their ranges checked as they were
// parsed), else [Lines] of config.ini.
void readChannelOptions(const CliArgs &args, const QString &iniPath, int *channels, double *callsPerSecond)
{
    const LinesSettings saved = readLinesSettings(iniPath);
    *channels = args.value(QStringLiteral("--channels"), QString::number(saved.channels)).toInt();
    *callsPerSecond = args.value(QStringLiteral("--cps"), QString::number(saved.callsPerSecond)).toDouble();
}

// Chooses the line as the device chooser would, and the lines of the other channels; returns
// an error text or empty. Several modems, comma-separated, are one channel each.
QString chooseDevice(const CliArgs &args, Clock &clock, CallStation &station, int channels, const QString &iniPath)
{
    const QString device = args.value(QStringLiteral("--device"));
    const QStringList modems = device.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (modems.size() > 1 && !device.startsWith(QLatin1String("sip:"), Qt::CaseInsensitive)) {
        station.line().use(openModemLine(clock, modems.first().trimmed()));
        if (station.line().DeviceName().isEmpty())
            return QStringLiteral("Cannot use the device %1: %2").arg(modems.first(), station.line().lastError());
        const QString error = station.setChannels(
            int(modems.size()), [&](int channel) { return openModemLine(clock, modems.at(channel - 1).trimmed()); });
        return error.isEmpty() ? QString() : QStringLiteral("Cannot use the devices %1: %2").arg(device, error);
    }
    if (QString error = chooseFirstLine(device, args, clock, station, iniPath); !error.isEmpty())
        return error;
    if (channels > 1) {
        if (const QString error = station.setChannels(channels); !error.isEmpty())
            return QStringLiteral("Cannot dial on %1 channels: %2").arg(channels).arg(error);
    }
    return {};
}

// Until the task ends or pauses by itself (nobody is there to continue it).
void waitForEnd(Clock &clock, bool virtualTime, CallTask &task)
{
    if (virtualTime) {
        auto &virtualClock = static_cast<VirtualClock &>(clock);
        // A task always ends or pauses: passes are bounded and every call has a time limit.
        while (task.taskRunning())
            virtualClock.advanceUntil([&] { return !task.taskRunning(); }, 24LL * 3600 * 1000);
        return;
    }
    QObject::connect(&task, &CallTask::taskEnded, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    QObject::connect(&task, &CallTask::pausedByItself, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    QCoreApplication::exec();
}

// Exit codes beyond 0 (the task ran), 1 (an input file cannot be read) and 2 (usage).
constexpr int exitUnreadable = 1;
constexpr int exitUsage = 2;
constexpr int exitPaused = 3;  // the task paused by itself; the list is saved, --continue goes on
constexpr int exitRefused = 4; // the task was not started

} // namespace

int runTask(const CliArgs &args, QTextStream &out, QTextStream &err)
{
    const DataFolderChoice folder = resolveDataFolder(args.all);
    if (folder.path.isEmpty()) {
        err << folder.error << "\n";
        return 1;
    }
    const QString numbersFile = args.value(QStringLiteral("--numbers"));
    QString message = args.value(QStringLiteral("--message"));
    if (const QString usage = RunCampaignOptions::usageError(args); !usage.isEmpty()) {
        err << usage << "\n";
        return exitUsage;
    }
    // Continuing an interrupted task uses its saved list and message unless told otherwise.
    const bool continuing = args.flag(QStringLiteral("--continue"));
    if (!continuing && (numbersFile.isEmpty() || (message.isEmpty() && !RunCampaignOptions::hasMessageText(args)))) {
        err << "run needs --numbers FILE and --message WAV\n";
        return exitUsage;
    }
    // Read first, so a file that cannot be read is reported as such whatever the line.
    const bool byColumn = args.options.contains(QStringLiteral("--column"));
    if (byColumn && !numbersFile.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) {
        err << "--column takes a .csv numbers file\n";
        return exitUsage;
    }
    QStringList numbers;
    if (!numbersFile.isEmpty()) {
        // A .csv file without --column is read as text lines, as it always was.
        const NumberImportResult imported = byColumn
            ? CsvImport::importFile(numbersFile, args.value(QStringLiteral("--column")))
            : NumberImport::importFile(numbersFile);
        if (imported.failed()) {
            err << imported.error << "\n";
            return exitUnreadable;
        }
        numbers = imported.numbers;
    }
    DatabaseChoice database;
    if (!databaseChoiceFrom(args, err, &database))
        return 1;
    CoreStartup core = startCore(folder.path, database);
    if (!core.ok()) {
        err << core.error << "\n";
        return 1;
    }
    const QString onMachine = args.value(QStringLiteral("--on-machine"));
    if (!onMachine.isEmpty() && !OnMachineSetting::parse(onMachine, nullptr)) {
        err << "--on-machine is message, hangup, person or off\n";
        return exitUsage;
    }
    const CampaignOptions options = RunCampaignOptions::merged(args, readCampaignOptions(core.config->filePath()),
        args.value(QStringLiteral("--device")).startsWith(QLatin1String("sip:"), Qt::CaseInsensitive));
    if (RunCampaignOptions::hasMessageText(args)) {
        QString error;
        message = RunCampaignOptions::renderMessage(args, options, folder.path, &error);
        if (message.isEmpty()) {
            err << error << "\n";
            return exitRefused;
        }
    }
    const bool virtualTime = args.flag(QStringLiteral("--virtual-time"));
    if (virtualTime && args.value(QStringLiteral("--device")).startsWith(QLatin1String("sip:"), Qt::CaseInsensitive)) {
        err << "A SIP line runs in real time: leave out --virtual-time\n";
        return exitUsage;
    }
    std::unique_ptr<Clock> clock;
    if (virtualTime)
        clock = std::make_unique<VirtualClock>(QDateTime::currentDateTime());
    else
        clock = std::make_unique<RealClock>();
    CliPrompter prompter(err);
    const QString title = core.config->CallTitle();
    CallStation station(*clock, *core.config, *core.database, folder.path);
    CallTask &task = station.task();
    if (!onMachine.isEmpty()) {
        DetectionChoice detection = station.detection();
        detection.onMachine = onMachine.trimmed().toLower();
        station.useDetection(detection);
    }

    int channels = 1;
    double callsPerSecond = CallTask::defaultCallsPerSecond;
    readChannelOptions(args, core.config->filePath(), &channels, &callsPerSecond);
    if (const QString error = chooseDevice(args, *clock, station, channels, core.config->filePath());
        !error.isEmpty()) {
        err << error << "\n";
        return exitRefused;
    }
    // A SIP peer dialled directly is tried before Start; a modem was tried as it was opened.
    if (const auto account = SipAccount::fromDeviceName(args.value(QStringLiteral("--device"))))
        task.setLineCheck([account = *account] {
            const LineTest::Result result = LineTest::peer(account);
            return result.ok ? QString() : result.text;
        });
    task.setCallsPerSecond(callsPerSecond);
    // Calling hours and retries: [Campaign] of config.ini, with the options on top; a shared
    // campaign has its creator's.
    QStringList unreadableCampaign;
    CampaignSettings schedule = campaignSettingsFor(args, core.config->filePath(), &unreadableCampaign);
    std::unique_ptr<CampaignStore> campaign;
    if (const QString name = args.value(QStringLiteral("--campaign")); !name.isEmpty()) {
        if (!core.database->isPostgreSql()) {
            err << "--campaign needs a shared database: give --database postgresql://USER@HOST:PORT/NAME\n";
            return exitUsage;
        }
        const QString workstation = args.value(QStringLiteral("--workstation"), defaultWorkstationName(folder.path));
        CampaignRequest request {name, workstation, args.value(QStringLiteral("--lease"), QStringLiteral("60")).toInt(),
            numbers, clock->currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss")),
            QFileInfo(message).absoluteFilePath(), args.value(QStringLiteral("--passes"), QStringLiteral("3")).toInt(),
            schedule};
        CampaignJoin joined = joinCampaign(station, *core.database, request);
        if (!joined.ok()) {
            err << "The campaign " << name << " cannot be made or joined: " << joined.error << "\n";
            return 1;
        }
        campaign = std::move(joined.store);
        schedule = joined.campaign.rules;
        if (!joined.campaign.created)
            err << "Joined the campaign " << name << " as " << workstation << "\n";
    } else {
        task.LoadNumberList();
        if (!task.RecoverInterruptedTask(continuing) && continuing) {
            err << "There is no interrupted task to continue.\n";
            return exitRefused;
        }
    }
    if (!numbersFile.isEmpty() && !campaign) {
        // A new task dials the file, not what earlier runs left in the list; a task that goes
        // on keeps its list, so the rows it has called keep their place.
        if (!continuing && !args.flag(QStringLiteral("--append")))
            station.numbers().clear();
        station.numbers().appendRows(numbers, false, QString());
    }

    TaskSettings &settings = task.settings();
    settings.deviceName = station.line().DeviceName();
    settings.deviceTag = QStringLiteral("ok");
    if (!message.isEmpty() && !campaign)
        settings.messagePath = QFileInfo(message).absoluteFilePath();
    if (!campaign)
        settings.triesText = args.value(QStringLiteral("--passes"), QStringLiteral("3"));
    settings.timeoutText = args.value(QStringLiteral("--timeout"), QStringLiteral("40"));
    settings.gatherDigits = args.flag(QStringLiteral("--digits"));
    settings.loopFilter = args.flag(QStringLiteral("--loop-filter"));
    settings.campaign = options;
    task.setSchedule(CallSchedule(schedule));
    for (const QString &key : std::as_const(unreadableCampaign))
        err << key << " in [Campaign] of config.ini cannot be read; it is left off\n";

    // With more than one channel, the channel that made the call is a third column.
    const bool showChannel = station.channelCount() > 1;
    QObject::connect(
        &task, &CallTask::callLogged, [&out, showChannel](const QString &number, const QString &result, int channel) {
            out << number << '\t' << result;
            if (showChannel)
                out << '\t' << channel;
            out << '\n';
            out.flush();
        });
    // A line that refuses a number or cannot reach its peer says so on the status line; without
    // a window, those reasons go to standard error (the routine status texts do not).
    QObject::connect(&task, &CallTask::statusMessage, [&err](const QString &text) {
        static const QStringList problems = {QStringLiteral("Not dialled:"), QStringLiteral("SIP no answer:"),
            QStringLiteral("Registration failed"), QStringLiteral("Waiting for")};
        const bool lineFailed = text.startsWith(QLatin1String("Line ")) && text.contains(QLatin1String(" failed: "));
        for (const QString &start : problems)
            if (lineFailed || text.startsWith(start)) {
                err << text << '\n';
                err.flush();
                return;
            }
    });
    // What the window would show in a message box goes to standard error.
    QObject::connect(&task, &CallTask::taskEnded, [&prompter, &title](TaskEnd end) {
        if (const QString text = taskEndText(end); !text.isEmpty())
            prompter.message(text, title, Prompter::Icon::None);
    });
    bool pausedByItself = false;
    QObject::connect(&task, &CallTask::pausedByItself, [&](const TaskHold &hold) {
        pausedByItself = true;
        prompter.message(taskHoldText(hold), title, Prompter::Icon::None);
    });
    if (const StartResult started = task.StartTask(); !started.started()) {
        prompter.message(startRefusalText(started), title, Prompter::Icon::None);
        return exitRefused;
    }
    waitForEnd(*clock, virtualTime, task);
    // The figures go to standard error, so standard output keeps one line a call.
    err << task.report().text() << "\n";
    err.flush();
    const bool saved = campaign || task.SaveNumberList();
    if (pausedByItself)
        return exitPaused;
    return saved ? 0 : exitUnreadable;
}
